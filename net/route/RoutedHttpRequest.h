#pragma once
// The outgoing HTTP requests made for a site choose their route here, from
// the site's route texts for ordinary hosts and for onion services: a direct
// connection, the configured proxy, a stream to an onion service opened by
// the onion client, or a failure reported later.
//
// Main thread only. Failures of the route itself reach the completion after
// the call has returned; the cancel handle works as that of
// StartHttpRequest.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "net/http/client/HttpClient.h"

namespace bh {

// The text without its leading and trailing bytes of value 32 or less
// (blanks and control bytes; bytes of 128 and above stay).
std::string Trim(std::string_view text);

// A host of at least six bytes ending in ".onion" in any ASCII case.
bool IsOnionServiceHost(std::string_view host) noexcept;

// What the onion client offers the route; installed by the onion code when
// it starts. Without it every onion host fails as not reachable.
struct OnionServiceClient {
  // The 32-byte service key of a version-3 onion host, or empty.
  std::function<std::string(const std::string& host)> parseAddress;
  // Opens a stream to the service; the completion runs later on the main
  // thread, never inside the call.
  std::function<std::function<void()>(const std::string& key, uint32_t port, std::function<void()> notification,
                                      WrapSocketCallable wrapSocket, RoutedDone completion)>
      connect;
};
// Answers the former client.
OnionServiceClient SetOnionServiceClient(OnionServiceClient client);

std::function<void()> StartRoutedHttpRequest(const std::string& internetRoute, const std::string& onionRoute,
                                             HttpRequestRoute route, HttpRequestSpec spec,
                                             HttpRequestCallables callables);

}  // namespace bh
