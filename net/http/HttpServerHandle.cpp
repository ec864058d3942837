#include "net/http/HttpServerHandle.h"

#include <algorithm>
#include <utility>

#include "core/lifetime/RefCounted.h"
#include "net/http/HttpReplyHead.h"

namespace bh {

namespace {

// Answers a request whose body is over the limit: 413, nothing more.
void SendBodyTooLarge(IHTTPRequestSocket& connection, uint32_t requestVersion) {
  HttpReplyHead head;
  head.status = 413;
  head.version = ClampedReplyVersion(requestVersion);
  head.contentLength = 0;
  connection.SendReply(std::move(head), std::string());
  connection.EndReply(HttpTrailers());
  connection.FinishReply();
}

void SendWholeReply(IHTTPRequestSocket& connection, uint32_t requestVersion, uint32_t status,
                    HttpHeaderMap headers, std::string body) {
  HttpReplyHead head;
  head.status = status;
  head.version = ClampedReplyVersion(requestVersion);
  head.headers = std::move(headers);
  head.contentLength = int64_t(body.size());
  connection.SendReply(std::move(head), std::move(body));
  connection.EndReply(HttpTrailers());
  connection.FinishReply();
}

// Collects the body of one request for its handler. The connection holds
// no reference to its user, so the reader holds itself while installed.
class HttpBodyReader : public ObjectImpl<ObjectImplRoot, IHTTPRequestSocketUser> {
 public:
  static constexpr InterfaceId kClassId = HashName("HttpBodyReader");

  static void Install(InterfacePtr<IObj> handle, InterfacePtr<IHTTPRequestSocket> connection,
                      uint32_t version, int64_t maxBody, HttpBodyTransform transform, HttpBodyEnd end) {
    // A connection that has already ended has no local address any more and
    // would never end the reader, which holds itself.
    if (connection->GetLocalAddress().empty()) return;
    // A reader installed by an earlier call on this request is finished.
    if (ISocketUser* previous = connection->GetUser()) {
      if (auto* reader = static_cast<HttpBodyReader*>(previous->Cast(kClassId))) reader->Drop();
    }
    auto* reader = new RefCounted<HttpBodyReader>(std::move(handle), connection, version, maxBody,
                                                  std::move(transform), std::move(end));
    reader->self_ = InterfacePtr<IObj>(static_cast<IObj*>(reader->Identity()));
    connection->SetUser(reader->Identity());
  }

  void* Cast(InterfaceId id) override {
    if (id == kClassId) return this;
    if (id == IStrmSocketUser::kId) return static_cast<IStrmSocketUser*>(this);
    if (id == ISocketUser::kId) return static_cast<ISocketUser*>(this);
    return ObjectImpl::Cast(id);
  }

  void OnClosed(NetErrorCode) override { Drop(); }

  void OnReceived(std::string&& piece) override {
    const InterfacePtr<IObj> hold = self_;
    if (uint64_t(piece.size()) <= uint64_t(remaining_)) {
      // The limit counts the bytes received, before the transform.
      remaining_ -= int64_t(piece.size());
      if (transform_) {
        body_ += transform_(std::move(piece));
      } else if (body_.empty()) {
        body_ = std::move(piece);
      } else {
        body_ += piece;
      }
      return;
    }
    InterfacePtr<IHTTPRequestSocket> connection = connection_;
    Drop();
    if (connection) SendBodyTooLarge(*connection, version_);
  }

  void OnWritable() override {}
  uint32_t PendingOutputBytes() override { return 0; }

  void OnEnd(HttpTrailers&& trailers) override {
    const InterfacePtr<IObj> hold = self_;
    InterfacePtr<IHTTPRequestSocket> connection = connection_;
    HttpBodyEnd end = std::move(end_);
    std::string body = std::move(body_);
    Drop();
    if (!end) return;
    const uint32_t version = version_;
    end(std::move(body), std::move(trailers),
        [connection, version](uint32_t status, HttpHeaderMap headers, std::string replyBody) {
          if (connection) SendWholeReply(*connection, version, status, std::move(headers), std::move(replyBody));
        });
  }

 protected:
  HttpBodyReader(InterfacePtr<IObj> handle, InterfacePtr<IHTTPRequestSocket> connection, uint32_t version,
                 int64_t maxBody, HttpBodyTransform transform, HttpBodyEnd end)
      : handle_(std::move(handle)),
        connection_(std::move(connection)),
        version_(version),
        transform_(std::move(transform)),
        end_(std::move(end)),
        remaining_(std::max<int64_t>(maxBody, 0)) {}

 private:
  // Leaves the connection and lets go of itself (the caller holds it while
  // it still runs).
  void Drop() {
    if (InterfacePtr<IHTTPRequestSocket> connection = std::move(connection_)) {
      if (connection->GetUser() == static_cast<ISocketUser*>(this)) connection->SetUser(nullptr);
    }
    InterfacePtr<IObj> self = std::move(self_);
  }

  InterfacePtr<IObj> self_;
  InterfacePtr<IObj> handle_;
  std::string body_;
  InterfacePtr<IHTTPRequestSocket> connection_;
  uint32_t version_;
  HttpBodyTransform transform_;
  HttpBodyEnd end_;
  int64_t remaining_;
};

}  // namespace

uint32_t ClampedReplyVersion(uint32_t requestVersion) noexcept { return std::clamp<uint32_t>(requestVersion, 100, 110); }

InterfacePtr<IHTTPServerSocketUser> HttpServerHandle::Create(HttpRequestHandler requestHandler,
                                                             HttpClosedHandler closedHandler, int64_t maxBody) {
  auto* handle = new RefCounted<HttpServerHandle>(std::move(requestHandler), std::move(closedHandler), maxBody);
  return InterfacePtr<IHTTPServerSocketUser>(static_cast<IHTTPServerSocketUser*>(handle));
}

HttpServerHandle::HttpServerHandle(HttpRequestHandler requestHandler, HttpClosedHandler closedHandler,
                                   int64_t maxBody)
    : requestHandler_(std::move(requestHandler)), closedHandler_(std::move(closedHandler)), maxBody_(maxBody) {}

HttpServerHandle::~HttpServerHandle() { Stop(); }

void HttpServerHandle::Stop() {
  if (InterfacePtr<IHTTPServerSocket> server = std::move(server_)) server->Stop();
}

void HttpServerHandle::OnClosed(NetErrorCode code) {
  const InterfacePtr<IObj> hold(Identity());
  if (closedHandler_) closedHandler_(code);
  Stop();
}

void HttpServerHandle::HandleRequest(HttpRequestHead&& head, InterfacePtr<IHTTPRequestSocket> connection) {
  if (!connection) return;
  if (head.contentLength != -1 && head.contentLength > maxBody_) {
    SendBodyTooLarge(*connection, head.version);
    return;
  }
  if (!requestHandler_) {
    connection->Abort();
    return;
  }
  InterfacePtr<IObj> handle(Identity());
  const int64_t maxBody = maxBody_;
  // The respond callable may outlive the request handler, so it keeps what
  // it needs of the head, not the head.
  const uint32_t version = head.version;
  HttpRespondFunction respond = [handle, connection, version, maxBody](uint32_t status, HttpHeaderMap headers,
                                                                        std::string body, HttpBodyTransform transform,
                                                                        HttpBodyEnd end) {
    if (status != 0 && status != 100) {
      SendWholeReply(*connection, version, status, std::move(headers), std::move(body));
      return;
    }
    // A status of 100 asks for the body like 0: the interim line is the
    // connection's to send, and only when the client asked for it.
    connection->Send100Continue();
    HttpBodyReader::Install(handle, connection, version, maxBody, std::move(transform), std::move(end));
  };
  requestHandler_(std::move(head), std::move(respond));
}

}  // namespace bh
