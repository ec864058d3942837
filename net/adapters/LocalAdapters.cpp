#include "net/adapters/LocalAdapters.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/object/HashName.h"
#include "core/time/Clock.h"
#include "net/socket/SocketAddress.h"
#include "base/text/TextCutting.h"

namespace bh {
namespace {

constexpr uint32_t kFamily4 = HashName("4");
constexpr uint32_t kFamily6 = HashName("6");

struct Adapter {
  std::string name;
  std::vector<PackedAddress> v4;
  std::vector<PackedAddress> v6;
};

Value Entry(const std::string& name, const std::vector<PackedAddress>& addresses) {
  StringList names{name};
  StringList packed(addresses.begin(), addresses.end());
  return Value(ValueList{Value(std::move(names)), Value(std::move(packed))});
}

bool AllZero(const PackedAddress& a) {
  return std::all_of(a.begin(), a.end(), [](char c) { return c == 0; });
}

std::string ReadFile(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<uint32_t> HexWord(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return value;
}

std::vector<std::vector<std::string_view>> Rows(std::string_view table) {
  std::vector<std::vector<std::string_view>> rows;
  while (!table.empty()) {
    size_t end = table.find('\n');
    std::string_view line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
      while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
      size_t start = at;
      while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
      if (at > start) fields.push_back(line.substr(start, at - start));
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

}  // namespace

std::vector<Value> ListLocalAddresses() {
  std::vector<Adapter> adapters;
  if (struct if_nameindex* names = if_nameindex()) {
    for (struct if_nameindex* it = names; it->if_index != 0 && it->if_name != nullptr; ++it) {
      adapters.push_back({it->if_name, {}, {}});
    }
    if_freenameindex(names);
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
      if (it->ifa_addr == nullptr || it->ifa_name == nullptr) continue;
      const int family = it->ifa_addr->sa_family;
      if (family != AF_INET && family != AF_INET6) continue;
      auto adapter = std::find_if(adapters.begin(), adapters.end(),
                                  [&](const Adapter& a) { return a.name == it->ifa_name; });
      if (adapter == adapters.end()) adapter = adapters.insert(adapters.end(), {it->ifa_name, {}, {}});
      const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
      PackedAddress address = WithPort(FromSockaddr(it->ifa_addr, length), 0);
      if (address.empty() || AllZero(address)) continue;
      (family == AF_INET ? adapter->v4 : adapter->v6).push_back(std::move(address));
    }
    freeifaddrs(list);
  }
  std::vector<Value> result;
  for (const Adapter& adapter : adapters) result.push_back(Entry(adapter.name, adapter.v4));
  for (const Adapter& adapter : adapters) {
    if (!adapter.v6.empty()) result.push_back(Entry(adapter.name, adapter.v6));
  }
  return result;
}

std::vector<PackedAddress> ParseRouteGateways(std::string_view ipv4Table) {
  std::vector<PackedAddress> gateways;
  bool header = true;
  for (const auto& row : Rows(ipv4Table)) {
    if (header || row.size() < 4) {
      header = false;
      continue;
    }
    auto gateway = HexWord(row[2]);
    auto flags = HexWord(row[3]);
    if (!gateway || !flags || (*flags & RTF_GATEWAY) == 0 || *gateway == 0) continue;
    // The kernel prints the address in host (little-endian) byte order.
    const uint32_t g = *gateway;
    const char bytes[4] = {char(g & 0xFF), char(g >> 8 & 0xFF), char(g >> 16 & 0xFF), char(g >> 24 & 0xFF)};
    gateways.push_back(PackAddress(std::string_view(bytes, 4), 0));
  }
  return gateways;
}

std::vector<PackedAddress> ParseIpv6RouteGateways(std::string_view ipv6Table) {
  std::vector<PackedAddress> gateways;
  for (const auto& row : Rows(ipv6Table)) {
    if (row.size() < 10 || row[4].size() != 32) continue;
    auto flags = HexWord(row[8]);
    if (!flags || (*flags & RTF_GATEWAY) == 0) continue;
    std::string bytes;
    for (size_t i = 0; i < 32; i += 8) {
      auto word = HexWord(row[4].substr(i, 8));
      if (!word) break;
      for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(*word >> shift & 0xFF));
    }
    if (bytes.size() != 16 || AllZero(bytes)) continue;
    gateways.push_back(PackAddress(bytes, 0));
  }
  return gateways;
}

std::vector<PackedAddress> FilterGateways(const std::vector<PackedAddress>& gateways) {
  std::vector<PackedAddress> kept;
  for (const PackedAddress& g : gateways) {
    if (IsUsableAddress(WithPort(g, 1)) && !IsPublicAddress(g)) kept.push_back(g);
  }
  return kept;
}

std::vector<PackedAddress> ListGatewayAddresses() {
  std::vector<PackedAddress> all = ParseRouteGateways(ReadFile("/proc/net/route"));
  std::vector<PackedAddress> v6 = ParseIpv6RouteGateways(ReadFile("/proc/net/ipv6_route"));
  all.insert(all.end(), v6.begin(), v6.end());
  return FilterGateways(all);
}

bool HasPublicIPv6Address() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return true;
  bool found = false;
  for (ifaddrs* it = list; it != nullptr && !found; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET6) continue;
    found = IsPublicAddress(WithPort(FromSockaddr(it->ifa_addr, sizeof(sockaddr_in6)), 0));
  }
  freeifaddrs(list);
  return found;
}

PackedAddress LocalAddressForName(std::string_view text, uint32_t family, const std::vector<Value>& adapters) {
  if (family != kFamily4 && family != kFamily6) return {};
  const size_t size = family == kFamily4 ? kPackedIpv4Size : kPackedIpv6Size;
  PackedAddress literal = ParseAddress(text, 0);
  if (!literal.empty()) return literal.size() == size ? literal : PackedAddress();
  const std::string_view name = TrimBlankBytes(text);
  for (const Value& entry : adapters) {
    const ValueList& parts = entry.GetList();
    if (parts.size() != 2) continue;
    const StringList& names = parts[0].GetStringList();
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    for (const std::string& address : parts[1].GetStringList()) {
      if (address.size() == size) return address;
    }
    // The same adapter has an entry for the other family too.
  }
  return {};
}

PackedAddress LocalAddressForName(std::string_view text, uint32_t family) {
  static std::vector<Value> adapters;
  static std::optional<uint64_t> takenAt;
  if (ParseAddress(text, 0).empty()) {
    const uint64_t now = MonotonicSeconds();
    if (!takenAt || now - *takenAt > 15) {
      adapters = ListLocalAddresses();
      takenAt = now;
    }
  }
  return LocalAddressForName(text, family, adapters);
}

}  // namespace bh
