#pragma once
// How a request meets its stream: the exchange and its codec are put on a
// connected stream (secured with TLS first for an "https" address), under one
// time-out for the whole exchange, with a cancel handle wired so that
// cancelling, the time-out and the normal end never report twice.
//
// Main thread only. A cancel handle may be called at most once, and only
// before the completion has run; callers drop it when the completion runs.
#include <cstdint>
#include <functional>
#include <string>

#include "base/url/Url.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/PropertyMap.h"
#include "net/http/client/HttpClientExchange.h"
#include "net/socket/IStrmSocket.h"
#include "files/jobs/CancelHandle.h"

namespace bh {

using TextObserver = std::function<void(const std::string& text)>;

// What a request tells its caller. All but the two observers must be set.
struct HttpExchangeCallables {
  UploadProgressCallable uploadProgress;
  RequestSentCallable requestSent;
  TextObserver requestTextObserver;   // may be empty
  TextObserver responseHeadObserver;  // may be empty
  ResponseHeadCallable responseHead;
  BodyDataCallable bodyData;
  HttpCompletion completion;
};

// 10^17 ns: the time-out of an exchange without a limit of its own.
inline constexpr uint64_t kNoTimeLimitNs = 100'000'000'000'000'000ull;

// The port of an address: its port text read as a number (0 when it is not
// one), else 443 for "https" in any case and 80 for any other scheme.
uint32_t UrlPort(const Url& url);
// The "Host" value: the host, with ":port" when the port is not the
// scheme's default.
std::string UrlHostValue(const Url& url, uint32_t port);

// The request described by the address text `urlText`, over a stream the
// caller opened.
std::function<void()> StartUrlRequestOnStream(InterfacePtr<IStrmSocket> stream, std::string method,
                                              const std::string& urlText, PropertyMap headers, std::string body,
                                              uint32_t timeoutSeconds, HttpExchangeCallables callables);

// A request given literally (method, target, Host value, headers) over a
// caller's stream, without TLS and without any header added but
// "Connection".
std::function<void()> StartHttpRequestOnStream(InterfacePtr<IStrmSocket> stream, std::string method, std::string target,
                                               std::string hostValue, PropertyMap headers, std::string body,
                                               uint32_t timeoutSeconds, HttpExchangeCallables callables);

// The continuation of a routed request: the route produced `stream` (code
// 0) or failed. `handleSlot` is the slot whose handle the caller holds;
// `connected` reports the established connection.
struct ConnectedRequest {
  CancelSlotPtr handleSlot;
  std::function<void()> connected;
  HttpExchangeCallables callables;
  uint32_t timeoutSeconds = 0;
  std::string method;
  Url url;
  std::string hostValue;
  std::string host;
  PropertyMap headers;
  std::string body;
};
void OnRequestConnected(ConnectedRequest& request, InterfacePtr<IStrmSocket> stream, NetErrorCode code);

}  // namespace bh
