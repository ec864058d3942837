#pragma once
// A push-style byte stream: received bytes are handed to the user. Everything
// built on connections (TLS, HTTP, proxies) speaks it.
#include <cstdint>
#include <string>

#include "net/socket/ISocket.h"

namespace bh {

struct IStrmSocket : ISocket {
  static constexpr InterfaceId kId = 0xD0334E3Du;

  // Offers bytes for sending; answers the part not accepted, which the
  // caller offers again later.
  virtual std::string Send(std::string&& bytes) = 0;
  // Asks for an OnWritable callback.
  virtual void RequestWritable() = 0;

 protected:
  ~IStrmSocket() = default;
};
static_assert(IStrmSocket::kId == HashName("IStrmSocket"));

struct IStrmSocketUser : ISocketUser {
  static constexpr InterfaceId kId = 0x39AAB79Cu;

  virtual void OnReceived(std::string&& bytes) = 0;
  virtual void OnWritable() = 0;
  // Bytes the user still holds for output.
  virtual uint32_t PendingOutputBytes() = 0;

 protected:
  ~IStrmSocketUser() = default;
};
static_assert(IStrmSocketUser::kId == HashName("IStrmSocketUser"));

}  // namespace bh
