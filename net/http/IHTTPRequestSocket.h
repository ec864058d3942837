#pragma once
// One HTTP request on a server connection, as its handler sees it: the
// reply is sent through it and the request body arrives at its user. It is
// also a byte stream (Send is the reply body's Write, RequestWritable asks
// for the user's OnWritable), so that after an upgrade the upper layer can
// treat it as a socket.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "core/lifetime/InterfacePtr.h"
#include "net/address/PackedAddress.h"
#include "net/http/HttpReplyHead.h"
#include "net/socket/IStrmSocket.h"
#include "net/NetIds.h"

namespace bh {

struct IHTTPRequestSocket;

// Header fields after the last chunk of a request or reply, by name.
using HttpTrailers = std::map<std::string, std::string>;

// Run once when the connection ends: with the connection that carries the
// next request on the same socket, or with null when there is none.
using HttpSuccessorHandler = std::function<void(InterfacePtr<IHTTPRequestSocket> successor)>;
// Run once at the start of the connection's close, with the connection.
using HttpCloseHandler = std::function<void(IHTTPRequestSocket* connection)>;

struct IHTTPRequestSocket : IStrmSocket {
  static constexpr InterfaceId kId = 0xDE21F400u;

  // Ends the exchange once the reply has been written: the connection
  // closes, or goes on with the next request on the same socket, when the
  // last reply bytes have left. The user is not called again.
  virtual void FinishReply() = 0;
  // Sends "100 Continue" when the client asked for it and nothing has been
  // answered yet; otherwise does nothing.
  virtual void Send100Continue() = 0;
  // The reply head and the first body bytes; ignored after the first call.
  // With an unknown length (-1) further bytes go through Send and the reply
  // ends with EndReply.
  virtual void SendReply(HttpReplyHead head, std::string body) = 0;
  // Ends a reply of unknown length; ignored otherwise.
  virtual void EndReply(const HttpTrailers& trailers) = 0;
  // Each answers the handler it replaces.
  virtual HttpSuccessorHandler SetSuccessorHandler(HttpSuccessorHandler handler) = 0;
  virtual HttpCloseHandler SetCloseHandler(HttpCloseHandler handler) = 0;
  // The client address to report instead of the socket's (empty: the
  // socket's).
  virtual void SetForwardedAddress(const PackedAddress& address) = 0;
  // Ends the connection at once, abandoning an unfinished reply; the user
  // hears OnClosed(0).
  virtual void Abort() = 0;

 protected:
  ~IHTTPRequestSocket() = default;
};
static_assert(IHTTPRequestSocket::kId == HashName("IHTTPRequestSocket"));

// The request body sink and reply source of a request's handler, set with
// the connection's SetUser. OnReceived gets body bytes as they arrive (after
// an upgrade, every received byte), OnWritable asks for more reply bytes,
// PendingOutputBytes tells the reply bytes the user still holds, OnClosed
// ends it. A plain IStrmSocketUser can be the user too; it is not told the
// end of the body.
struct IHTTPRequestSocketUser : IStrmSocketUser {
  static constexpr InterfaceId kId = 0x462C86DFu;

  // The request body is complete; its trailer fields, names lower-cased.
  virtual void OnEnd(HttpTrailers&& trailers) = 0;

 protected:
  ~IHTTPRequestSocketUser() = default;
};
static_assert(IHTTPRequestSocketUser::kId == HashName("IHTTPRequestSocketUser"));

// Properties a connection answers through IProp (every other key is the
// lower socket's).
namespace httpprop {
// Of the lower socket: 1 pauses reading, 0 resumes it.
using ids::kReadSuspend;
}  // namespace httpprop

}  // namespace bh
