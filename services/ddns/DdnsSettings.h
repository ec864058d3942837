#pragma once
// The dynamic-DNS settings of the ddns.txt files: the check and update
// intervals, the address-check URLs and the update URLs per address family.
// Pure functions of the texts; the updater applies the result.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

enum class DdnsFamily { V4, V6 };

struct DdnsUpdateUrl {
  std::string host;  // the site folder name; empty for the server-wide file
  std::string url;   // sent as written; never logged whole (it carries credentials)
  DdnsFamily family = DdnsFamily::V4;
  friend bool operator==(const DdnsUpdateUrl&, const DdnsUpdateUrl&) = default;
};

struct DdnsSettings {
  uint32_t updateMinInterval = 120;
  uint32_t updateMaxInterval = 1800;
  uint32_t ipCheckInterval = 90;
  std::string checkUrl4;
  std::string checkUrl6;
  // One per (URL, family) in file order; a URL named again is not repeated.
  std::vector<DdnsUpdateUrl> updateUrls;
};

// Applies one file to the settings. `ipMode`: 0 IPv4 only, 1 and 2 both,
// 3 IPv6 only. The server-wide file goes first (host empty), then the sites.
void ParseDdnsFile(DdnsSettings& settings, std::string_view text, const std::string& host, int64_t ipMode);

}  // namespace bh
