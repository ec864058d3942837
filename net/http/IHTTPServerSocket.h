#pragma once
// The HTTP server of one listen socket, and the receiver of its requests.
#include <functional>

#include "core/lifetime/InterfacePtr.h"
#include "net/NetError.h"
#include "net/socket/ISocket.h"

namespace bh {

struct HttpRequestHead;
struct IHTTPRequestSocket;
struct IListeningSocket;
struct IStrmSocket;

// The server's socket operations: SetUser sets the receiver (the object's
// IHTTPServerSocketUser view), GetUser answers it, Close is Stop.
struct IHTTPServerSocket : ISocket {
  static constexpr InterfaceId kId = 0xDA25D2EEu;

  // Drops the receiver, closes the listen socket and ends every connection.
  virtual void Stop() = 0;
  // Closes the listen socket; connections run to their end, then the
  // receiver hears OnClosed(0).
  virtual void StopGracefully() = 0;
  // Like Stop, but only connections that have not yet passed on a request
  // end; requests being answered run to their end.
  virtual void StopWaiting() = 0;

 protected:
  ~IHTTPServerSocket() = default;
};
static_assert(IHTTPServerSocket::kId == HashName("IHTTPServerSocket"));

struct IHTTPServerSocketUser : ISocketUser {
  static constexpr InterfaceId kId = 0x4DC22CCDu;

  // OnClosed: the listen socket failed (its code), or a graceful stop
  // completed (0).

  // A request head is complete. Called synchronously; the receiver may
  // reply, set a user, close the connection or keep it before returning.
  virtual void HandleRequest(HttpRequestHead&& head, InterfacePtr<IHTTPRequestSocket> connection) = 0;

 protected:
  ~IHTTPServerSocketUser() = default;
};
static_assert(IHTTPServerSocketUser::kId == HashName("IHTTPServerSocketUser"));

// Withdraws a pending wrap: its completion is never called.
using HttpWrapCancel = std::function<void()>;
// Called once on the main thread with 0 and the byte stream, or with a
// network error code and null.
using HttpWrapCompletion = std::function<void(NetErrorCode code, InterfacePtr<IStrmSocket> stream)>;
// Turns an accepted socket that is not yet a byte stream into one (plain
// TCP, TLS...), asynchronously.
using HttpWrapFunction = std::function<HttpWrapCancel(InterfacePtr<ISocket> socket, HttpWrapCompletion completion)>;

// Main thread. Makes the server the listen socket's user; the caller then
// sets the receiver with SetUser.
InterfacePtr<IHTTPServerSocket> CreateHttpServer(InterfacePtr<IListeningSocket> listenSocket,
                                                 HttpWrapFunction wrap);

}  // namespace bh
