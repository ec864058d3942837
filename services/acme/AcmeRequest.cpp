// The ACME client's requests through the HTTP client, with the reply's
// size limit and the record of its status and headers. (Kept apart from
// the file-operation code: the HTTP client's headers and the file layer's
// declare cancel slots of the same name.)
#include <memory>

#include "base/text/NumberText.h"
#include "net/address/PackedAddress.h"
#include "net/http/client/HttpClient.h"
#include "net/http/client/ResponseHead.h"
#include "services/acme/AcmeClient.h"
#include "services/acme/AcmeKeys.h"

namespace bh {

namespace {

constexpr uint64_t kAcmeReplyLimit = 65536;

const char* AcmeRequestName(int kind) {
  static const char* const kNames[] = {"newNonce",         "dir",      "createAccount", "newOrder",     "order auth",
                                       "accept challenge", "finalize", "order status",  "download cert"};
  return kNames[kind];
}

}  // namespace

void AcmeClient::SendRequest(Request kind, const std::string& url, std::string body, ReplyHandler handler) {
  const bool post = kind != Request::kNewNonce && kind != Request::kDir;
  HttpRequestRoute route;
  route.routeSettings = GetRef(Value(acme::kOutProxy)).GetMap();
  route.localAddress4 = ParseAddress(Text(acme::kOutAddr4), 0);
  route.localAddress6 = ParseAddress(Text(acme::kOutAddr6), 0);
  route.connectTimeout = 30;
  HttpRequestSpec spec;
  spec.method = post ? "POST" : "GET";
  spec.url = url;
  spec.headers.Set(Value("User-Agent"), Value("Brindlehost/1.25"));
  if (post || kind == Request::kNewNonce) spec.headers.Set(Value("Content-Type"), Value("application/jose+json"));
  spec.body = std::move(body);
  spec.timeoutSeconds = 45;

  auto received = std::make_shared<uint64_t>(0);
  // The completion of the request; after a stop from one of the other
  // callables it is never called (the request was cancelled).
  HttpRequestCallables callables = HttpRequestCallables::Quiet(
      guard_.Resume([handler](PropertyMap headers, std::string replyBody, NetErrorCode code) {
        handler(Reply{std::move(headers), std::move(replyBody), code});
      }));
  callables.exchange.responseHead = guard_.Bind([this, kind](ResponseHead head) {
    if (kind == Request::kNewNonce) {
      if (head.status == 200 || head.status == 204) {
        Set(Value(acme::kNonce), head.headers.GetByName("replay-nonce"));
      } else {
        StopOnError("bad response to newNonce request (" + UIntToString(head.status) + ")");
      }
      return;
    }
    if (kind == Request::kDir) {
      if (head.status != 200) StopOnError("bad response to dir request (" + UIntToString(head.status) + ")");
      return;
    }
    replyStatus_ = head.status;
    replyHeaders_ = head.headers;
    replyContentLength_ = head.contentLength;
  });
  // A chunk that comes after the client is gone is dropped.
  callables.exchange.bodyData = guard_.Bind([this, kind, received](std::string bytes, uint64_t) {
    *received += bytes.size();
    if (*received <= kAcmeReplyLimit) return bytes;
    StopOnError(std::string("content overflow from ") + AcmeRequestName(static_cast<int>(kind)) + " request");
    return std::string();
  });
  SetPending(StartHttpRequest(std::move(route), std::move(spec), std::move(callables)), Waiting::kWork);
}

}  // namespace bh
