#pragma once
// The authoritative zone built from the dns.txt texts: the name table, the
// SOA table and the listen specs. A built zone is never edited: a reload
// builds a new one and the server swaps it in as a whole, so a reader holding
// a zone (on any thread) never sees it half built. Building is a pure
// function of the texts, the machine's public addresses and the sites' IP
// modes, so it runs on the main thread without touching the answering side.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

struct DnsNameRecord {
  // Value texts as written: addresses, or ">" and a name-server name.
  std::vector<std::string> values;
  uint32_t ttl = 0;
};

struct DnsSoaRecord {
  // "auto", empty, or the SOA fields as written.
  std::string text;
  uint32_t ttl = 0;
};

struct DnsZone {
  // Keys are the names as written with ASCII A-Z folded; compared byte-wise.
  std::map<std::string, DnsNameRecord, std::less<>> names;
  std::map<std::string, DnsSoaRecord, std::less<>> soas;

  void AddNameValues(std::string_view name, const std::vector<std::string>& values, uint32_t ttl);
  void SetSoa(std::string_view name, std::string_view soaText, uint32_t ttl);

  const DnsNameRecord* FindName(std::string_view key) const;
  const DnsSoaRecord* FindSoa(std::string_view key) const;
  bool Empty() const noexcept { return names.empty() && soas.empty(); }
};

// IP modes of a site: 0 IPv4 only, 1 and 2 both families, 3 IPv6 only.
inline constexpr int64_t kIpModeV4Only = 0;
inline constexpr int64_t kIpModeBoth = 1;
inline constexpr int64_t kIpModeV6Only = 3;

struct DnsZoneInputs {
  // Texts of the dns.txt files: the global one under the empty key, each
  // site's under its folder name. The empty key sorts first, so the global
  // file is always read before the sites.
  std::map<std::string, std::string> texts;
  // The machine's public addresses as address texts.
  std::set<std::string> hostAddresses;
  // A site's IP mode, or nothing when it is no known site (its file is then
  // skipped).
  std::function<std::optional<int64_t>(const std::string& site)> siteIpMode;
};

struct DnsZoneBuild {
  DnsZone zone;
  // "udp:"/"tcp:" and an address text, ascending, without duplicates.
  std::vector<std::string> listenSpecs;
};

[[nodiscard]] DnsZoneBuild BuildDnsZone(const DnsZoneInputs& inputs);

// The public addresses of the machine's adapters, as address texts.
std::set<std::string> CollectHostPublicAddresses();

// ASCII A-Z to a-z, nothing else changed.
std::string FoldDnsName(std::string_view name);

}  // namespace bh
