#pragma once
// Every outgoing TCP connection opened for a site, the HTTP client or the
// onion-service code goes through OpenRoutedConnection: it decides the route
// from the route settings (direct, or through an HTTP CONNECT, SOCKS4 or
// SOCKS5 proxy, optionally over TLS), resolves what must be resolved here,
// connects, lets the proxy handshake ask for the target, and reports one
// connected stream or one error code. Every step is guarded by a timer.
//
// Main thread only. The call returns at once with a cancel handle; OnDone
// is called exactly once unless the handle was invoked, never inside the
// call. The handle may be invoked at most once, before OnDone.
#include <cstdint>
#include <functional>
#include <string>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/HashName.h"
#include "core/object/PropertyMap.h"
#include "net/NetError.h"
#include "net/address/PackedAddress.h"
#include "net/socket/IStrmSocket.h"
#include "net/NetIds.h"

namespace bh {

// Route setting keys and protocol ids.
inline constexpr uint32_t kRouteProtocolKey = BH_ID("protocol");
inline constexpr uint32_t kRouteResolvingKey = BH_ID("resolving");
inline constexpr uint32_t kRouteSslKey = BH_ID("ssl");
inline constexpr uint32_t kRouteAddressKey = BH_ID("address");
inline constexpr uint32_t kRoutePortKey = BH_ID("port");
inline constexpr uint32_t kRouteLoginKey = BH_ID("login");
inline constexpr uint32_t kRoutePasswordKey = BH_ID("password");

// Seconds allowed for each TCP connect to a proxy (3..600, default 12).
extern uint32_t g_proxyConnectTimeoutSeconds;
void DeclareRoutedConnectionSettings();

using WrapSocketCallable = std::function<InterfacePtr<IStrmSocket>(InterfacePtr<IStrmSocket> socket)>;
using RoutedDone = std::function<void(InterfacePtr<IStrmSocket> socket, NetErrorCode code)>;

// The notifications of one call, in the order they can arrive. All must be
// set (no-ops where nothing is wanted); wrapSocket is applied once to the
// raw TCP connection (to the target, or to the proxy) before anything else
// uses it.
struct RouteNotifications {
  std::function<void()> onResolving;
  std::function<void(const PackedAddress& address)> onAddress;
  std::function<void()> onResolvingProxy;
  std::function<void()> onConnectingProxy;
  std::function<void()> onProxyConnected;
  std::function<void(const PackedAddress& address)> onProxyAddress;
  std::function<void()> onConnecting;
  WrapSocketCallable wrapSocket;
  // Puts a read gate under the stream, so that its user can pause reading
  // through the read-suspend property (0x255602A2) as a relay must.
  bool gateReads = false;

  // Every notification a no-op and wrapSocket the identity.
  static RouteNotifications Quiet();
};

std::function<void()> OpenRoutedConnection(PropertyMap routeSettings, uint32_t proxyFamily,
                                           const PackedAddress& localAddress4, const PackedAddress& localAddress6,
                                           const std::string& host, int32_t port, uint32_t targetFamily,
                                           uint32_t lookupPriority, uint32_t connectTimeout, RouteNotifications notes,
                                           RoutedDone onDone);

// The same with the target's address known: no look-up of the target on any
// route, and a proxy always receives the address.
std::function<void()> OpenRoutedConnectionToAddress(PropertyMap routeSettings, uint32_t proxyFamily,
                                                    const PackedAddress& localAddress4,
                                                    const PackedAddress& localAddress6, const PackedAddress& target,
                                                    uint32_t connectTimeout, RouteNotifications notes,
                                                    RoutedDone onDone);

}  // namespace bh
