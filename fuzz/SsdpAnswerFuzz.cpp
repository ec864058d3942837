// SSDP answers to a search, as any host on the network may send them. An
// accepted answer must never name another host than the gateway.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>

#include "base/url/Url.h"
#include "services/portmap/UpnpDiscovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const bh::PackedAddress gateway = bh::ParseAddress("192.168.1.1", 0);
  static const std::map<std::string, std::vector<std::string>> targets = [] {
    std::map<std::string, std::vector<std::string>> t;
    for (const bh::UpnpSearchTarget& target : bh::UpnpSearchTargets(gateway)) t[target.target] = target.wanted;
    return t;
  }();
  const bh::SsdpAnswerCheck check = bh::CheckSsdpAnswer(input, gateway, targets);
  if (check.rejection.empty() && bh::ParseAddress(bh::ParseUrl(check.location).host, 0) != gateway) __builtin_trap();
  return 0;
}
