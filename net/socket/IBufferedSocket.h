#pragma once
// A pull-style byte connection: it tells its user that data can be read or
// written, and the user reads with Receive and writes with Send.
#include <cstdint>
#include <string>

#include "net/socket/ISocket.h"

namespace bh {

struct IBufferedSocket : ISocket {
  static constexpr InterfaceId kId = 0xE264555Au;

  // Up to `limit` bytes that have arrived; empty when none are waiting or
  // the connection has ended (the user then hears OnClosed).
  virtual std::string Receive(uint32_t limit) = 0;
  // Sends what the system takes of at most `limit` bytes and answers the
  // bytes not taken.
  virtual std::string Send(std::string&& bytes, uint32_t limit) = 0;
  // The user hears OnWritable soon, or when the connection takes data again.
  virtual void RequestWritable() = 0;
  virtual uint32_t BytesAvailable() = 0;
  // How much one Send should offer.
  virtual uint32_t SendChunkSize() = 0;
  virtual void SetReceiveBufferSize(uint32_t size) = 0;
  virtual void SetSendBufferSize(uint32_t size) = 0;
  virtual uint32_t GetReceiveBufferSize() = 0;
  virtual uint32_t GetSendBufferSize() = 0;

 protected:
  ~IBufferedSocket() = default;
};
static_assert(IBufferedSocket::kId == HashName("IBufferedSocket"));

struct IBufferedSocketUser : ISocketUser {
  static constexpr InterfaceId kId = 0x7D140539u;

  virtual void OnReadable() = 0;
  virtual void OnWritable() = 0;
  // The user's own queued output; wrappers pass the question on.
  virtual uint32_t PendingOutputBytes() = 0;

 protected:
  ~IBufferedSocketUser() = default;
};
static_assert(IBufferedSocketUser::kId == HashName("IBufferedSocketUser"));

}  // namespace bh
