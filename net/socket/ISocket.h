#pragma once
// The operations every socket of the network core answers, and the common
// base of every socket user interface.
#include "core/object/HashName.h"
#include "core/object/IObj.h"
#include "net/NetError.h"
#include "net/address/PackedAddress.h"

namespace bh {

struct ISocketUser;

struct ISocket : IObj {
  static constexpr InterfaceId kId = 0xC0C7DAB7u;

  // Empty when the socket has no such address (closed, or a call failed).
  virtual PackedAddress GetLocalAddress() = 0;
  virtual PackedAddress GetRemoteAddress() = 0;
  // Stores the object's user interface of this socket's kind (null clears
  // it). No reference is taken: a user clears itself, or closes the socket,
  // before it goes away.
  virtual void SetUser(IObj* user) = 0;
  virtual ISocketUser* GetUser() = 0;
  // Ends the connection; the user is not called again.
  virtual void Close() = 0;

 protected:
  ~ISocket() = default;
};
static_assert(ISocket::kId == HashName("ISocket"));

struct ISocketUser : IObj {
  static constexpr InterfaceId kId = 0x4244F116u;

  // The socket has ended: 0 when the peer closed it in order, otherwise a
  // network error code. Heard once, and nothing after it.
  virtual void OnClosed(NetErrorCode code) = 0;

 protected:
  ~ISocketUser() = default;
};
static_assert(ISocketUser::kId == HashName("ISocketUser"));

}  // namespace bh
