#pragma once
// Datagram sockets: one bound socket that talks to any peer, and one
// connected to a single peer. Datagrams are pushed to the user; a send that
// cannot go now hands the datagram back for a later try after OnWritable.
// IMsgSocket (IMsgSocket.h) is the other way round: a throttled socket that
// pulls its user's datagrams when the throttles allow.
#include <string>

#include "net/socket/ISocket.h"

namespace bh {

struct IMultiPointMessageSocket : ISocket {
  static constexpr InterfaceId kId = 0x938D3C31u;

  // Empty when the datagram was sent or dropped (longer than 65535 bytes,
  // or refused for itself alone); the datagram itself when it may be
  // offered again after the next OnWritable.
  virtual std::string SendTo(const PackedAddress& destination, std::string&& bytes) = 0;
  // The user hears OnWritable from a later turn of the loop.
  virtual void RequestWritable() = 0;

 protected:
  ~IMultiPointMessageSocket() = default;
};

struct IMessageSocket : ISocket {
  static constexpr InterfaceId kId = 0x34BF141Cu;

  virtual std::string Send(std::string&& bytes) = 0;
  virtual void RequestWritable() = 0;

 protected:
  ~IMessageSocket() = default;
};

struct IMultiPointMessageSocketUser : ISocketUser {
  static constexpr InterfaceId kId = 0xD3727F90u;

  // One datagram and its sender. The result is discarded.
  virtual std::string OnMessage(const PackedAddress& sender, std::string&& bytes) = 0;
  virtual void OnWritable() = 0;

 protected:
  ~IMultiPointMessageSocketUser() = default;
};

struct IMessageSocketUser : ISocketUser {
  static constexpr InterfaceId kId = 0xE85454FBu;

  virtual std::string OnMessage(std::string&& bytes) = 0;
  virtual void OnWritable() = 0;

 protected:
  ~IMessageSocketUser() = default;
};

}  // namespace bh
