#include "net/route/RoutedConnection.h"

#include <memory>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/time/Clock.h"
#include "net/NetValue.h"
#include "net/NetworkLoop.h"
#include "net/resolve/Resolver.h"
#include "net/route/ProxyClientStream.h"
#include "net/route/RouteSteps.h"
#include "net/settings/NetworkSettings.h"
#include "net/socket/TcpSocket.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "files/jobs/CancelHandle.h"
#include "net/stream/ReadGateSocket.h"
#include "net/tls/TlsSession.h"

namespace bh {

uint32_t g_proxyConnectTimeoutSeconds = 12;

static_assert(kProxyConnectTimeoutId == HashName("proxy_connect_timeout"));
static_assert(kProxyHttp == HashName("http") && kProxyHttps == HashName("https"));
static_assert(kProxySocks4 == HashName("socks4") && kProxySocks5 == HashName("socks5"));
static_assert(kProxyDisabled == HashName("disabled"));

void DeclareRoutedConnectionSettings() {
  DeclareBoundInteger(kProxyConnectTimeoutId, &g_proxyConnectTimeoutSeconds, 12, 3, 600, "Proxy");
}

RouteNotifications RouteNotifications::Quiet() {
  RouteNotifications notes;
  notes.onResolving = [] {};
  notes.onAddress = [](const PackedAddress&) {};
  notes.onResolvingProxy = [] {};
  notes.onConnectingProxy = [] {};
  notes.onProxyConnected = [] {};
  notes.onProxyAddress = [](const PackedAddress&) {};
  notes.onConnecting = [] {};
  notes.wrapSocket = [](InterfacePtr<IStrmSocket> socket) { return socket; };
  return notes;
}

namespace {

// The stream over a new connection, with the read gate when asked for.
template <class Routed>
InterfacePtr<IStrmSocket> WrapConnection(const Routed& routed, InterfacePtr<IBufferedSocket> connection) {
  if (routed.notes.gateReads) connection = ReadGateSocket::Create(std::move(connection));
  return WrapObject(std::move(connection));
}

using namespace route_detail;

void Handshake(const RoutedRef& routed, InterfacePtr<IStrmSocket> socket, const PackedAddress& target) {
  StepRef step = Guard(routed, kLongStepNs, neterr::kConnectionTimedOut);
  auto next = [routed, step, target](InterfacePtr<IStrmSocket> stream) {
    auto finish = [routed, step](InterfacePtr<IStrmSocket> result, NetErrorCode code) {
      if (!EndStep(routed, step)) return;
      Report(routed, std::move(result), code);
    };
    step->operationCancel =
        target.empty() ? ConnectViaProxyToHost(std::move(stream), routed->settings, routed->host, routed->port,
                                               routed->notes.onProxyAddress, std::move(finish))
                       : ConnectViaProxyToAddress(std::move(stream), routed->settings, target, std::move(finish));
  };
  if (ValueLow32(routed->settings.GetById(kRouteSslKey)) == 0) {
    next(std::move(socket));
    return;
  }
  // The proxy is checked against the name it was configured by: a host
  // name, or an IP address (matched with the certificate's address
  // entries), never left unchecked.
  const std::string name = routed->settings.GetById(kRouteAddressKey).GetString();
  step->operationCancel = StartTls(std::move(socket), name, TlsPeerCheck::kCheckHost,
                                   [routed, step, next](InterfacePtr<IStrmSocket> secured, NetErrorCode code) {
                                     if (step->over) return;
                                     if (code != 0) {
                                       EndStep(routed, step);
                                       Report(routed, nullptr, neterr::kProxyTlsError);
                                       return;
                                     }
                                     next(std::move(secured));
                                   });
}

void ConnectProxy(const RoutedRef& routed, const PackedAddress& proxy, const PackedAddress& target) {
  routed->notes.onConnectingProxy();
  const uint16_t port = static_cast<uint16_t>(ValueLow32(routed->settings.GetById(kRoutePortKey)));
  const PackedAddress address = WithPort(proxy, port);
  StepRef step =
      Guard(routed, uint64_t{g_proxyConnectTimeoutSeconds} * 1'000'000'000ull, neterr::kProxyConnectTimedOut);
  step->operationCancel =
      TcpConnect(IsPackedIpv6(address) ? routed->local6 : routed->local4, address,
                 [routed, step, target](InterfacePtr<IBufferedSocket> connection, NetErrorCode code) {
                   if (!EndStep(routed, step)) return;
                   if (code != 0) {
                     Report(routed, nullptr, ProxyConnectError(code));
                     return;
                   }
                   routed->notes.onProxyConnected();
                   InterfacePtr<IStrmSocket> socket = routed->notes.wrapSocket(WrapConnection(*routed, std::move(connection)));
                   Handshake(routed, std::move(socket), target);
                 });
}

void ConnectStep(const RoutedRef& routed, const PackedAddress& target) {
  if (!target.empty()) {
    routed->slot->Set([routed] { routed->cancelled = true; });
    routed->notes.onAddress(target);
    if (routed->cancelled) return;
    routed->slot->Clear();
  }
  if (routed->protocol == 0) {
    routed->notes.onConnecting();
    const uint64_t delay =
        routed->connectTimeout == 0 ? kLongStepNs : uint64_t{routed->connectTimeout} * 1'000'000'000ull;
    StepRef step = Guard(routed, delay, neterr::kTimedOut);
    step->operationCancel = TcpConnect(IsPackedIpv6(target) ? routed->local6 : routed->local4, target,
                                       [routed, step](InterfacePtr<IBufferedSocket> connection, NetErrorCode code) {
                                         if (!EndStep(routed, step)) return;
                                         if (code != 0) {
                                           Report(routed, nullptr, code);
                                           return;
                                         }
                                         Report(routed, routed->notes.wrapSocket(WrapConnection(*routed, std::move(connection))), 0);
                                       });
    return;
  }
  const std::string proxyHost = routed->settings.GetById(kRouteAddressKey).GetString();
  const uint16_t port = static_cast<uint16_t>(ValueLow32(routed->settings.GetById(kRoutePortKey)));
  const PackedAddress literal = ParseAddress(proxyHost, port);
  if (!literal.empty()) {
    ConnectProxy(routed, literal, target);
    return;
  }
  routed->notes.onResolvingProxy();
  const uint32_t family = routed->proxyFamily != 0    ? routed->proxyFamily
                          : routed->targetFamily != 0 ? routed->targetFamily
                          : IsPackedIpv6(target)      ? kIpMode64
                                                      : kIpMode46;
  StepRef step = Guard(routed, kLongStepNs, neterr::kProxyResolveTimedOut);
  step->operationCancel =
      ResolveHost(proxyHost, family, 0, [routed, step, target](const PackedAddress& address, NetErrorCode code) {
        if (!EndStep(routed, step)) return;
        if (code != 0 || address.empty()) {
          Report(routed, nullptr, neterr::kProxyHostNotFound);
          return;
        }
        ConnectProxy(routed, address, target);
      });
}

void PostStep(const RoutedRef& routed, PackedAddress target) {
  routed->slot->Set(PostCancellableTask(GetNetworkApplication().GetNormalQueue(), [routed, target] {
    routed->slot->Clear();
    ConnectStep(routed, target);
  }));
}

std::function<void()> Open(PropertyMap settings, uint32_t proxyFamily, const PackedAddress& local4,
                           const PackedAddress& local6, const std::string& host, int32_t port, uint32_t targetFamily,
                           uint32_t priority, uint32_t connectTimeout, RouteNotifications notes, RoutedDone onDone,
                           const PackedAddress* givenTarget) {
  uint32_t protocol = ValueLow32(settings.GetById(kRouteProtocolKey));
  if (protocol == kProxyHttps) {
    settings.Set(Value(kRouteProtocolKey), Value(kProxyHttp));
    settings.Set(Value(kRouteSslKey), Value(int32_t{1}));
    protocol = kProxyHttp;
  }
  if (protocol == kProxyDisabled) {
    return PostCancellableTask(GetNetworkApplication().GetNormalQueue(),
                               [done = std::move(onDone)] { done(nullptr, neterr::kProxyTcpDisabled); });
  }
  auto routed = std::make_shared<Routed>();
  routed->protocol = protocol;
  const uint32_t resolving = ValueLow32(settings.GetById(kRouteResolvingKey));
  routed->settings = std::move(settings);
  routed->proxyFamily = proxyFamily;
  routed->local4 = local4;
  routed->local6 = local6;
  routed->host = host;
  routed->port = port;
  routed->targetFamily = targetFamily;
  routed->priority = priority;
  routed->connectTimeout = connectTimeout;
  routed->notes = std::move(notes);
  routed->done = std::move(onDone);
  if (givenTarget != nullptr) {
    PostStep(routed, *givenTarget);
  } else if (protocol == 0 || resolving == 0) {
    const PackedAddress literal = ParseAddress(host, static_cast<uint16_t>(port));
    if (!literal.empty()) {
      PostStep(routed, literal);
    } else {
      routed->notes.onResolving();
      StepRef step = Guard(routed, kLongStepNs, neterr::kResolveTimedOut);
      step->operationCancel = ResolveHost(host, targetFamily != 0 ? targetFamily : kIpMode64, priority,
                                          [routed, step](const PackedAddress& address, NetErrorCode code) {
                                            if (!EndStep(routed, step)) return;
                                            if (code != 0) {
                                              Report(routed, nullptr, code);
                                              return;
                                            }
                                            PackedAddress target = address;
                                            if (target.size() > 1) {
                                              target = WithPort(target, static_cast<uint16_t>(routed->port));
                                            }
                                            ConnectStep(routed, target);
                                          });
    }
  } else {
    PostStep(routed, {});
  }
  return CancelHandle(routed->slot);
}

}  // namespace

std::function<void()> OpenRoutedConnection(PropertyMap routeSettings, uint32_t proxyFamily,
                                           const PackedAddress& localAddress4, const PackedAddress& localAddress6,
                                           const std::string& host, int32_t port, uint32_t targetFamily,
                                           uint32_t lookupPriority, uint32_t connectTimeout, RouteNotifications notes,
                                           RoutedDone onDone) {
  return Open(std::move(routeSettings), proxyFamily, localAddress4, localAddress6, host, port, targetFamily,
              lookupPriority, connectTimeout, std::move(notes), std::move(onDone), nullptr);
}

std::function<void()> OpenRoutedConnectionToAddress(PropertyMap routeSettings, uint32_t proxyFamily,
                                                    const PackedAddress& localAddress4,
                                                    const PackedAddress& localAddress6, const PackedAddress& target,
                                                    uint32_t connectTimeout, RouteNotifications notes,
                                                    RoutedDone onDone) {
  notes.onResolving = [] {};
  notes.onAddress = [](const PackedAddress&) {};
  notes.onProxyAddress = [](const PackedAddress&) {};
  return Open(std::move(routeSettings), proxyFamily, localAddress4, localAddress6, {}, 0, 0, 0, connectTimeout,
              std::move(notes), std::move(onDone), &target);
}

}  // namespace bh
