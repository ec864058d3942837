#include "net/route/RoutedHttpRequest.h"

#include <memory>

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/url/Url.h"
#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "net/NetworkLoop.h"
#include "files/jobs/CancelHandle.h"

namespace bh {
namespace {

OnionServiceClient& TheOnionClient() {
  static OnionServiceClient client;
  return client;
}

std::function<void()> FailLater(HttpCompletion completion, NetErrorCode code) {
  return PostCancellableTask(GetNetworkApplication().GetNormalQueue(),
                             [completion = std::move(completion), code] { completion({}, {}, code); });
}

std::function<void()> OnionRoute(const Url& url, HttpRequestSpec spec, HttpRequestCallables callables) {
  const uint32_t standard = EqualsNoCase(std::string_view(url.scheme), "https") ? 443 : 80;
  const uint32_t port = url.port.empty() ? standard : ParseUInt(url.port);
  const OnionServiceClient& client = TheOnionClient();
  const std::string key = client.parseAddress ? client.parseAddress(url.host) : std::string();
  if (key.empty() || !client.connect)
    return FailLater(std::move(callables.exchange.completion), neterr::kHostUnreachable);
  CancelSlotPtr slot = MakeCancelSlot();
  auto continuation = [slot, spec = std::move(spec), exchange = std::move(callables.exchange)](
                          InterfacePtr<IStrmSocket> stream, NetErrorCode code) mutable {
    if (code != 0) {
      HttpCompletion completion = std::move(exchange.completion);
      if (completion) completion({}, {}, code);
      return;
    }
    slot->Set(StartUrlRequestOnStream(std::move(stream), std::move(spec.method), spec.url, std::move(spec.headers),
                                      std::move(spec.body), spec.timeoutSeconds, std::move(exchange)));
  };
  slot->Set(client.connect(
      key, port, [] {}, std::move(callables.route.wrapSocket), std::move(continuation)));
  return CancelHandle(slot);
}

}  // namespace

std::string Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool IsOnionServiceHost(std::string_view host) noexcept {
  return host.size() >= 6 && EqualsNoCase(host.substr(host.size() - 6), ".onion");
}

OnionServiceClient SetOnionServiceClient(OnionServiceClient client) {
  return std::exchange(TheOnionClient(), std::move(client));
}

std::function<void()> StartRoutedHttpRequest(const std::string& internetRoute, const std::string& onionRoute,
                                             HttpRequestRoute route, HttpRequestSpec spec,
                                             HttpRequestCallables callables) {
  const Url url = ParseUrl(spec.url);
  const bool onion = IsOnionServiceHost(url.host);
  const bool proxyGiven = !route.routeSettings.empty();
  std::string choice = ToLowerAscii(Trim(onion ? onionRoute : internetRoute));
  if (choice.empty()) choice = proxyGiven ? "proxy" : onion ? "tor" : "default";
  if (choice == "proxy" && !proxyGiven) choice = "none";
  if (choice == "proxy") return StartHttpRequest(std::move(route), std::move(spec), std::move(callables));
  if (!onion && choice == "default") {
    route.routeSettings.clear();
    return StartHttpRequest(std::move(route), std::move(spec), std::move(callables));
  }
  if (onion && (choice == "tor" || choice == "internal")) return OnionRoute(url, std::move(spec), std::move(callables));
  return FailLater(std::move(callables.exchange.completion), neterr::kNetworkUnreachable);
}

}  // namespace bh
