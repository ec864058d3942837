#include "net/http/client/HttpClient.h"

#include <cassert>
#include <memory>
#include <vector>

#include "base/text/TextCutting.h"
#include "base/url/RelativeUrl.h"
#include "base/url/Url.h"
#include "core/lifetime/LifetimeGuard.h"
#include "net/NetworkLoop.h"
#include "net/http/client/ConnectionPacer.h"
#include "net/http/client/HttpClientSettings.h"

namespace bh {
namespace {

class HttpClient {
 public:
  HttpClient(HttpRequestRoute route, HttpRequestSpec spec, HttpRequestCallables callables)
      : route_(std::move(route)),
        spec_(std::move(spec)),
        callables_(std::move(callables)) {}

  // The client deletes itself when the request ends; every callable it hands
  // out goes through guard_ and does nothing after that.
  std::function<void()> Handle() {
    return guard_.Bind([this] { Cancel(); });
  }

  void Start() {
    const Url url = ParseUrl(spec_.url);
    const uint32_t port = UrlPort(url);
    const std::string key = url.host + ":" + std::to_string(port) + ":" + spec_.pacerKeySuffix;
    currentCancel_ = ConnectionPacer::Instance().Request(
        spec_.pacerClass, 0, key,
        guard_.Bind([this](bool, bool, ConnectionPacer::Outcome outcome) { OnSlot(std::move(outcome)); }));
  }

 private:
  void OnSlot(ConnectionPacer::Outcome outcome) {
    pacerDone_ = std::move(outcome);
    HttpExchangeCallables exchange = callables_.exchange;
    exchange.responseHead = guard_.Bind([this](ResponseHead head) { OnResponseHead(std::move(head)); });
    exchange.completion = guard_.Bind([this](PropertyMap trailers, std::string body, NetErrorCode code) {
      OnComplete(std::move(trailers), std::move(body), code);
    });
    auto connected = guard_.Bind([this] {
      ReportToPacer(-1);
      if (callables_.connected) callables_.connected();
    });
    currentCancel_ = RunHttpRequest(route_, spec_, callables_.route, std::move(connected), std::move(exchange));
  }

  void ReportToPacer(int outcome) {
    if (!pacerDone_) return;
    ConnectionPacer::Outcome done = std::move(pacerDone_);
    pacerDone_ = nullptr;
    done(outcome);
  }

  void OnComplete(PropertyMap trailers, std::string body, NetErrorCode code) {
    ReportToPacer(code != 0 ? 1 : -1);
    HttpCompletion completion = std::move(callables_.exchange.completion);
    delete this;
    if (completion) completion(std::move(trailers), std::move(body), code);
  }

  void Cancel() {
    ReportToPacer(0);
    if (inCallback_) {
      inCallback_ = false;
      return;
    }
    DestroyAndCancel();
  }

  void DestroyAndCancel() {
    std::function<void()> cancel = std::move(currentCancel_);
    delete this;
    if (cancel) cancel();
  }

  // Calls `fn` as a caller's callable that may cancel; false when the
  // caller cancelled meanwhile (the object is then gone).
  template <class Fn>
  bool CallOut(Fn&& fn) {
    inCallback_ = true;
    fn();
    if (inCallback_) {
      inCallback_ = false;
      return true;
    }
    DestroyAndCancel();
    return false;
  }

  void Fail(NetErrorCode code, std::function<void()> oldAttempt) {
    HttpCompletion completion = std::move(callables_.exchange.completion);
    ReportToPacer(1);
    delete this;
    if (completion) completion({}, {}, code);
    if (oldAttempt) oldAttempt();
  }

  void OnResponseHead(ResponseHead head) {
    const bool get = EqualsNoCase(std::string_view(spec_.method), "GET");
    const uint32_t status = head.status;
    const bool redirect = status == 301 || status == 307 || status == 308 || ((status == 302 || status == 303) && get);
    if (!redirect) {
      CallOut([&] {
        if (callables_.exchange.responseHead) callables_.exchange.responseHead(std::move(head));
      });
      return;
    }
    std::function<void()> oldAttempt = std::move(currentCancel_);
    currentCancel_ = nullptr;
    for (const std::string& visited : visitedUrls_) {
      if (visited == spec_.url) return Fail(neterr::kHttpCircularRedirect, std::move(oldAttempt));
    }
    visitedUrls_.push_back(spec_.url);
    if (visitedUrls_.size() > g_httpClientMaxRedirects)
      return Fail(neterr::kHttpTooManyRedirects, std::move(oldAttempt));
    std::string location = head.headers.GetByName("location").GetString();
    for (char& c : location) {
      if (static_cast<unsigned char>(c) <= 0x1F) c = '_';
    }
    if (location.empty() || location.size() > 100000) return Fail(neterr::kHttpBadRedirect, std::move(oldAttempt));
    location = WithoutRequestParts(std::move(location));
    if (location.substr(0, 6).find(':') == std::string::npos) location = ResolveRelativeUrl(spec_.url, location);

    std::string next;
    inCallback_ = true;
    next = callables_.redirect ? callables_.redirect(status, location) : location;
    if (!inCallback_) {
      delete this;
      if (oldAttempt) oldAttempt();
      return;
    }
    inCallback_ = false;
    // Credentials the caller gave for one origin do not go to another.
    if (!IsSameOrigin(spec_.url, next)) {
      std::vector<Value> drop;
      for (const auto& [name, value] : spec_.headers) {
        if (EqualsNoCase(std::string_view(name.GetString()), "authorization") ||
            EqualsNoCase(std::string_view(name.GetString()), "cookie")) {
          drop.push_back(name);
        }
      }
      for (const Value& name : drop) spec_.headers.Erase(name);
    }
    spec_.url = std::move(next);
    Start();
    if (oldAttempt) oldAttempt();
  }

  HttpRequestRoute route_;
  HttpRequestSpec spec_;
  HttpRequestCallables callables_;
  std::vector<std::string> visitedUrls_;
  std::function<void()> currentCancel_;
  ConnectionPacer::Outcome pacerDone_;
  bool inCallback_ = false;
  LifetimeGuard guard_;  // last: goes first
};

}  // namespace

HttpRequestCallables HttpRequestCallables::Quiet(HttpCompletion completion) {
  HttpRequestCallables callables;
  callables.route = RouteNotifications::Quiet();
  callables.connected = [] {};
  callables.exchange.uploadProgress = [](uint64_t) {};
  callables.exchange.requestSent = [] {};
  callables.exchange.responseHead = [](ResponseHead) {};
  callables.exchange.bodyData = [](std::string bytes, uint64_t) { return bytes; };
  callables.exchange.completion = std::move(completion);
  callables.redirect = [](uint32_t, const std::string& location) { return location; };
  return callables;
}

std::function<void()> StartHttpRequest(HttpRequestRoute route, HttpRequestSpec spec, HttpRequestCallables callables) {
  assert(OnNetworkMainThread());
  auto* client = new HttpClient(std::move(route), std::move(spec), std::move(callables));
  std::function<void()> handle = client->Handle();
  client->Start();
  return handle;
}

std::function<void()> RunHttpRequest(HttpRequestRoute route, HttpRequestSpec spec, RouteNotifications notes,
                                     std::function<void()> connected, HttpExchangeCallables callables) {
  assert(OnNetworkMainThread());
  const Url url = ParseUrl(spec.url);
  const uint32_t port = UrlPort(url);
  auto request = std::make_shared<ConnectedRequest>();
  request->handleSlot = MakeCancelSlot();
  request->connected = std::move(connected);
  request->callables = std::move(callables);
  request->timeoutSeconds = spec.timeoutSeconds;
  request->method = std::move(spec.method);
  request->hostValue = UrlHostValue(url, port);
  request->host = url.host;
  request->headers = BuildRequestHeaders(std::move(spec.headers), url);
  request->body = std::move(spec.body);
  request->url = url;
  std::function<void()> routeCancel = OpenRoutedConnection(
      std::move(route.routeSettings), route.proxyFamily, route.localAddress4, route.localAddress6, url.host,
      static_cast<int32_t>(port), route.targetFamily, route.lookupPriority, route.connectTimeout, std::move(notes),
      [request](InterfacePtr<IStrmSocket> stream, NetErrorCode code) {
        request->handleSlot->Clear();
        OnRequestConnected(*request, std::move(stream), code);
      });
  request->handleSlot->Set(std::move(routeCancel));
  return CancelHandle(request->handleSlot);
}

bool IsSameOrigin(const std::string& a, const std::string& b) {
  const Url first = ParseUrl(a);
  const Url second = ParseUrl(b);
  return EqualsNoCase(std::string_view(first.scheme), second.scheme) &&
         EqualsNoCase(std::string_view(first.host), second.host) && UrlPort(first) == UrlPort(second);
}

std::string WithoutRequestParts(std::string location) {
  const size_t cookie = location.find(":cookie:");
  const size_t header = location.find(":header:");
  const size_t cut = std::min(cookie, header);
  if (cut != std::string::npos) location.resize(cut);
  return location;
}

}  // namespace bh
