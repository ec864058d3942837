#pragma once
// Running an HTTP server with plain callables instead of a receiver
// object: each request goes to a request handler with a respond callable;
// a declared body over the maximum is answered 413 before the handler sees
// the request, and a body the handler asks for is collected for it ("100
// Continue" goes out only then).
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/ObjectImpl.h"
#include "net/NetError.h"
#include "net/http/HttpRequestHead.h"
#include "net/http/IHTTPRequestSocket.h"
#include "net/http/IHTTPServerSocket.h"

namespace bh {

struct IListeningSocket;

using HttpHeaderMap = std::map<std::string, std::string>;
// Answers the request with a complete reply (its length is the body's).
using HttpReplyFunction = std::function<void(uint32_t status, HttpHeaderMap headers, std::string body)>;
// Applied to each piece of the request body as it arrives.
using HttpBodyTransform = std::function<std::string(std::string piece)>;
// Given the collected body, the trailer fields, and the way to reply.
using HttpBodyEnd = std::function<void(std::string body, HttpTrailers trailers, HttpReplyFunction reply)>;
// With a status other than 0 and 100: replies at once with `body` (the
// transform and the end callable are not used). With 0 or 100: asks for the
// body, which is collected (through `transform` when set) and handed to
// `end`. The body must be asked for before the request handler returns:
// body bytes that arrive while nobody asked are dropped.
using HttpRespondFunction = std::function<void(uint32_t status, HttpHeaderMap headers, std::string body,
                                               HttpBodyTransform transform, HttpBodyEnd end)>;
using HttpRequestHandler = std::function<void(HttpRequestHead head, HttpRespondFunction respond)>;
// The server has ended: the listen socket's error code, or 0.
using HttpClosedHandler = std::function<void(NetErrorCode code)>;
// Stops the server; calling it again does nothing.
using HttpServerStop = std::function<void()>;

// The server's receiver behind StartHttpServer.
class HttpServerHandle : public ObjectImpl<ObjectImplRoot, IHTTPServerSocketUser> {
 public:
  static InterfacePtr<IHTTPServerSocketUser> Create(HttpRequestHandler requestHandler,
                                                    HttpClosedHandler closedHandler, int64_t maxBody);

  // The server it runs; set once the server is made.
  void SetServer(InterfacePtr<IHTTPServerSocket> server) { server_ = std::move(server); }
  // Stops the server and lets go of it.
  void Stop();
  int64_t MaxBody() const noexcept { return maxBody_; }

  void* Cast(InterfaceId id) override {
    return id == ISocketUser::kId ? static_cast<ISocketUser*>(this) : ObjectImpl::Cast(id);
  }

  // IHTTPServerSocketUser
  void OnClosed(NetErrorCode code) override;
  void HandleRequest(HttpRequestHead&& head, InterfacePtr<IHTTPRequestSocket> connection) override;

 protected:
  HttpServerHandle(HttpRequestHandler requestHandler, HttpClosedHandler closedHandler, int64_t maxBody);
  ~HttpServerHandle() override;

 private:
  InterfacePtr<IHTTPServerSocket> server_;
  HttpRequestHandler requestHandler_;
  HttpClosedHandler closedHandler_;
  int64_t maxBody_;
};

// The reply version for a request: its own, kept within 1.0 and 1.1.
uint32_t ClampedReplyVersion(uint32_t requestVersion) noexcept;

// Main thread. Starts an HTTP server on `listenSocket`; request bodies
// (declared or received) over `maxBody` bytes are answered 413.
HttpServerStop StartHttpServer(InterfacePtr<IListeningSocket> listenSocket, HttpWrapFunction wrap,
                               HttpRequestHandler requestHandler, HttpClosedHandler closedHandler,
                               int64_t maxBody);

}  // namespace bh
