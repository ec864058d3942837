#include "net/http/client/HttpClientPaths.h"

#include <cassert>
#include <memory>

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "core/app/Application.h"
#include "core/time/Clock.h"
#include "files/stream/CompressionException.h"
#include "net/NetworkLoop.h"
#include "net/tls/TlsSession.h"

namespace bh {
namespace {

using SharedCompletion = std::shared_ptr<HttpCompletion>;
using SharedCancel = std::shared_ptr<std::function<void()>>;

void Complete(const SharedCompletion& completion, PropertyMap trailers, std::string body, NetErrorCode code) {
  HttpCompletion callable = std::move(*completion);
  *completion = nullptr;
  if (callable) callable(std::move(trailers), std::move(body), code);
}

void CallCancel(const SharedCancel& cancel) {
  std::function<void()> action = std::move(*cancel);
  *cancel = nullptr;
  if (action) action();
}

// The three slots of one request and its time-out.
struct PathSlots {
  CancelSlotPtr handle;
  CancelSlotPtr timer = MakeCancelSlot();
  CancelSlotPtr step = MakeCancelSlot();
  SharedCompletion completion;
  SharedCancel timerCancel = std::make_shared<std::function<void()>>();
};

void ArmTimeout(PathSlots& slots, uint32_t timeoutSeconds) {
  const uint64_t delay = timeoutSeconds == 0 ? kNoTimeLimitNs : uint64_t{timeoutSeconds} * 1'000'000'000ull;
  *slots.timerCancel = GetNetworkApplication().AddTimedTask(
      MonotonicNanoseconds() + delay, [timer = slots.timer, completion = slots.completion] {
        timer->Cancel();
        Complete(completion, {}, {}, neterr::kHttpResponseTimedOut);
      });
}

// The last wiring of every path: the time-out reaches the running step, the
// caller's handle first stops the timer.
void WireHandle(PathSlots& slots) {
  slots.timer->Set([step = slots.step] { step->Cancel(); });
  slots.handle->Set([timer = slots.timer, timerCancel = slots.timerCancel] {
    CallCancel(timerCancel);
    timer->Cancel();
  });
}

ValueFunction ObserverAdapter(TextObserver observer) {
  return [observer = std::move(observer)](Value value) {
    observer(value.GetString());
    return Value();
  };
}

void StartExchange(InterfacePtr<IStrmSocket> stream, std::string method, std::string target, std::string hostValue,
                   PropertyMap headers, std::string body, HttpExchangeCallables callables, const PathSlots& slots) {
  HttpCompletion wrapper = [completion = slots.completion, timerCancel = slots.timerCancel](
                               PropertyMap trailers, std::string text, NetErrorCode code) {
    CallCancel(timerCancel);
    Complete(completion, std::move(trailers), std::move(text), code);
  };
  HttpClientExchange* exchange = nullptr;
  InterfacePtr<IObj> held = HttpClientExchange::Create(
      &exchange, std::move(method), std::move(target), std::move(hostValue), std::move(body), std::move(headers),
      std::move(callables.uploadProgress), std::move(callables.requestSent), std::move(callables.responseHead),
      std::move(callables.bodyData), std::move(wrapper));
  InterfacePtr<IHTTPClientSocket> codec;
  try {
    codec = CreateHttpClientCodec(std::move(stream));
  } catch (const CompressionException&) {
    // Without its inflaters the codec cannot read any reply.
    exchange->Abort();
    CallCancel(slots.timerCancel);
    Complete(slots.completion, {}, {}, neterr::kHttpGzipError);
    return;
  }
  if (IProp* props = CastTo<IProp>(codec.Get())) {
    if (callables.requestTextObserver) {
      props->Set(Value(HttpClientCodec::kRequestTextObserverKey),
                 Value(ObserverAdapter(callables.requestTextObserver)));
    }
    if (callables.responseHeadObserver) {
      props->Set(Value(HttpClientCodec::kResponseHeadObserverKey),
                 Value(ObserverAdapter(callables.responseHeadObserver)));
    }
  }
  exchange->Attach(std::move(codec));
  slots.step->Set([held, exchange] { exchange->Abort(); });
}

// Secures the stream for an "https" address, then starts the exchange.
void StartOnUrl(InterfacePtr<IStrmSocket> stream, std::string method, const Url& url, std::string hostValue,
                PropertyMap headers, std::string body, HttpExchangeCallables callables, const PathSlots& slots) {
  if (!EqualsNoCase(std::string_view(url.scheme), "https")) {
    StartExchange(std::move(stream), std::move(method), url.path, std::move(hostValue), std::move(headers),
                  std::move(body), std::move(callables), slots);
    return;
  }
  auto context = std::make_shared<HttpExchangeCallables>(std::move(callables));
  TlsAbort abort =
      StartTls(std::move(stream), url.host, TlsPeerCheck::kCheckHost,
               [context, slots, method = std::move(method), target = url.path, hostValue = std::move(hostValue),
                headers = std::move(headers),
                body = std::move(body)](InterfacePtr<IStrmSocket> secured, NetErrorCode code) mutable {
                 if (code != 0) {
                   CallCancel(slots.timerCancel);
                   Complete(slots.completion, {}, {}, code);
                   return;
                 }
                 StartExchange(std::move(secured), std::move(method), std::move(target), std::move(hostValue),
                               std::move(headers), std::move(body), std::move(*context), slots);
               });
  slots.step->Set(std::move(abort));
}

}  // namespace

uint32_t UrlPort(const Url& url) {
  if (!url.port.empty()) return ParseUInt(url.port);
  return EqualsNoCase(std::string_view(url.scheme), "https") ? 443 : 80;
}

std::string UrlHostValue(const Url& url, uint32_t port) {
  const uint32_t standard = EqualsNoCase(std::string_view(url.scheme), "https") ? 443 : 80;
  std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  return port == standard ? host : host + ":" + std::to_string(port);
}

std::function<void()> StartUrlRequestOnStream(InterfacePtr<IStrmSocket> stream, std::string method,
                                              const std::string& urlText, PropertyMap headers, std::string body,
                                              uint32_t timeoutSeconds, HttpExchangeCallables callables) {
  assert(OnNetworkMainThread());
  PathSlots slots;
  slots.handle = MakeCancelSlot();
  const Url url = ParseUrl(urlText);
  std::string hostValue = UrlHostValue(url, UrlPort(url));
  headers = BuildRequestHeaders(std::move(headers), url);
  slots.completion = std::make_shared<HttpCompletion>(std::move(callables.completion));
  ArmTimeout(slots, timeoutSeconds);
  StartOnUrl(std::move(stream), std::move(method), url, std::move(hostValue), std::move(headers), std::move(body),
             std::move(callables), slots);
  WireHandle(slots);
  return CancelHandle(slots.handle);
}

std::function<void()> StartHttpRequestOnStream(InterfacePtr<IStrmSocket> stream, std::string method, std::string target,
                                               std::string hostValue, PropertyMap headers, std::string body,
                                               uint32_t timeoutSeconds, HttpExchangeCallables callables) {
  assert(OnNetworkMainThread());
  PathSlots slots;
  slots.handle = MakeCancelSlot();
  slots.completion = std::make_shared<HttpCompletion>(std::move(callables.completion));
  ArmTimeout(slots, timeoutSeconds);
  StartExchange(std::move(stream), std::move(method), std::move(target), std::move(hostValue), std::move(headers),
                std::move(body), std::move(callables), slots);
  WireHandle(slots);
  return CancelHandle(slots.handle);
}

void OnRequestConnected(ConnectedRequest& request, InterfacePtr<IStrmSocket> stream, NetErrorCode code) {
  if (code != 0) {
    HttpCompletion completion = std::move(request.callables.completion);
    if (completion) completion({}, {}, code);
    return;
  }
  if (request.connected) request.connected();
  PathSlots slots;
  slots.handle = request.handleSlot;
  slots.completion = std::make_shared<HttpCompletion>(std::move(request.callables.completion));
  ArmTimeout(slots, request.timeoutSeconds);
  StartOnUrl(std::move(stream), std::move(request.method), request.url, std::move(request.hostValue),
             std::move(request.headers), std::move(request.body), std::move(request.callables), slots);
  WireHandle(slots);
}

}  // namespace bh
