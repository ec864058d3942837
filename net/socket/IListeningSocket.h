#pragma once
// A listening socket and what it calls on its user.
#include <cstdint>
#include <functional>

#include "core/lifetime/InterfacePtr.h"
#include "net/socket/ISocket.h"

namespace bh {

// Decides, by the remote address, whether an incoming connection is kept.
using AcceptFilter = std::function<bool(const PackedAddress&)>;

struct IListeningSocket : ISocket {
  static constexpr InterfaceId kId = 0x3D442644u;

  // A number of the owner's, kept with the listener.
  virtual void SetListenerTag(uint32_t tag) = 0;
  // Replaces the filter; an empty callable removes it.
  virtual void SetAcceptFilter(AcceptFilter filter) = 0;

 protected:
  ~IListeningSocket() = default;
};
static_assert(IListeningSocket::kId == HashName("IListeningSocket"));

struct IListeningSocketUser : ISocketUser {
  static constexpr InterfaceId kId = 0xF3E63B23u;

  // A new connection; the user sets its user now or lets it go.
  virtual void OnAccepted(InterfacePtr<ISocket> connection) = 0;

 protected:
  ~IListeningSocketUser() = default;
};
static_assert(IListeningSocketUser::kId == HashName("IListeningSocketUser"));

}  // namespace bh
