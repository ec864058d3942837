#include <cassert>
#include <memory>
#include <utility>

#include "net/NetworkLoop.h"
#include "net/http/HttpServerHandle.h"
#include "net/socket/IListeningSocket.h"

namespace bh {

HttpServerStop StartHttpServer(InterfacePtr<IListeningSocket> listenSocket, HttpWrapFunction wrap,
                               HttpRequestHandler requestHandler, HttpClosedHandler closedHandler,
                               int64_t maxBody) {
  assert(OnNetworkMainThread());
  InterfacePtr<IHTTPServerSocketUser> receiver =
      HttpServerHandle::Create(std::move(requestHandler), std::move(closedHandler), maxBody);
  auto* handle = static_cast<HttpServerHandle*>(receiver.Get());
  InterfacePtr<IHTTPServerSocket> server = CreateHttpServer(std::move(listenSocket), std::move(wrap));
  if (server) {
    handle->SetServer(server);
    server->SetUser(static_cast<IHTTPServerSocketUser*>(handle));
  }
  // Copies of the stop callable share one hold on the handle.
  auto held = std::make_shared<InterfacePtr<IHTTPServerSocketUser>>(std::move(receiver));
  return [held] {
    if (InterfacePtr<IHTTPServerSocketUser> receiver = std::move(*held)) {
      static_cast<HttpServerHandle*>(receiver.Get())->Stop();
    }
  };
}

}  // namespace bh
