#pragma once
// The entry of the system's outgoing HTTP and HTTPS requests. StartHttpRequest
// makes an HttpClient that owns every parameter, waits for a slot of the
// connection pacer, runs one attempt over a routed connection and follows
// redirects (each a new attempt through the pacer). RunHttpRequest runs one
// attempt alone, without pacer and redirects.
//
// Main thread only. The caller hears of the outcome only through its
// callables; the completion is called exactly once unless the request was
// cancelled. The cancel handle may be called until the completion has run,
// also from inside the request's other callables, but not from inside the
// completion; the caller drops it when the completion runs.
#include <cstdint>
#include <functional>
#include <string>

#include "core/object/PropertyMap.h"
#include "net/address/PackedAddress.h"
#include "net/http/client/HttpClientPaths.h"
#include "net/route/RoutedConnection.h"

namespace bh {

// Where and how one request connects.
struct HttpRequestRoute {
  PropertyMap routeSettings;  // empty: direct
  uint32_t proxyFamily = 0;
  PackedAddress localAddress4;
  PackedAddress localAddress6;
  uint32_t targetFamily = 0;
  uint32_t lookupPriority = 0;
  uint32_t connectTimeout = 0;  // seconds for a direct connect; 0: none
};

// What is asked.
struct HttpRequestSpec {
  std::string method = "GET";  // "_raw_req": the raw mode
  std::string url;
  PropertyMap headers;
  std::string body;
  uint32_t timeoutSeconds = 0;  // the whole exchange; 0: none
  uint32_t pacerClass = 0;      // 0..7, 0 the most urgent
  std::string pacerKeySuffix;
};

// The redirect decision: answers the address to go to.
using RedirectDecision = std::function<std::string(uint32_t status, const std::string& location)>;

struct HttpRequestCallables {
  RouteNotifications route;
  std::function<void()> connected;
  HttpExchangeCallables exchange;
  RedirectDecision redirect;

  // Every callable a no-op (the redirect decision follows the location),
  // the completion as given.
  static HttpRequestCallables Quiet(HttpCompletion completion);
};

std::function<void()> StartHttpRequest(HttpRequestRoute route, HttpRequestSpec spec, HttpRequestCallables callables);

std::function<void()> RunHttpRequest(HttpRequestRoute route, HttpRequestSpec spec, RouteNotifications notes,
                                     std::function<void()> connected, HttpExchangeCallables callables);

// Whether two addresses name the same origin (scheme, host and port, ASCII
// case ignored), so that credentials meant for one may go to the other.
bool IsSameOrigin(const std::string& a, const std::string& b);

// A location chosen by a remote server, without the ":cookie:" and
// ":header:" parts: those describe what this system sends, and a server must
// not be able to choose them.
std::string WithoutRequestParts(std::string location);

}  // namespace bh
