#pragma once
// The machine's network adapters, their addresses and gateways, queried
// afresh on each call (no caching, no background work).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/Value.h"
#include "net/address/PackedAddress.h"

namespace bh {

// One entry per adapter and family: a list Value of two string lists, the
// names ([identifier] or [identifier, description]) and the addresses
// (packed, port 0). IPv4 entries first (one per adapter, possibly without
// addresses), then IPv6 entries of the adapters that carry IPv6 addresses.
// Any thread.
std::vector<Value> ListLocalAddresses();
// Private gateways (packed, port 0) in adapter order; duplicates stay.
std::vector<PackedAddress> ListGatewayAddresses();
// True when the query fails or a public IPv6 unicast address is present.
bool HasPublicIPv6Address();

// A literal of the family (HashName of "4" or "6"), or the first address of
// that family of the adapter whose identifier or description equals the
// trimmed text. Empty for a literal of the other family, an unknown
// adapter, an adapter without such an address, or another family id: a
// mistyped name must not quietly bind to loopback. Main thread (it keeps a
// copy of the adapter list for 15 seconds).
PackedAddress LocalAddressForName(std::string_view text, uint32_t family);
// The same over a given adapter list.
PackedAddress LocalAddressForName(std::string_view text, uint32_t family, const std::vector<Value>& adapters);

// Gateways out of the system's route tables (/proc/net/route and
// /proc/net/ipv6_route text), before the private-address filter.
std::vector<PackedAddress> ParseRouteGateways(std::string_view ipv4Table);
std::vector<PackedAddress> ParseIpv6RouteGateways(std::string_view ipv6Table);
// Keeps the gateways one may talk to that are not public addresses.
std::vector<PackedAddress> FilterGateways(const std::vector<PackedAddress>& gateways);

}  // namespace bh
