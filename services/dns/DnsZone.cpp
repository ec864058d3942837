#include "services/dns/DnsZone.h"

#include <algorithm>

#include "base/text/NumberText.h"
#include "net/adapters/LocalAdapters.h"
#include "net/address/PackedAddress.h"

namespace bh {

namespace {

constexpr uint32_t kDefaultTtl = 300;
constexpr uint32_t kMaxTtl = 31536000;
constexpr size_t kMaxNameLength = 1024;

bool IsBlankByte(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }

std::string_view TrimBlankBytes(std::string_view text) noexcept {
  while (!text.empty() && IsBlankByte(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankByte(text.back())) text.remove_suffix(1);
  return text;
}

bool SameNoCase(std::string_view text, std::string_view lowerWord) noexcept {
  if (text.size() != lowerWord.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerWord[i]) return false;
  }
  return true;
}

bool StartsNoCase(std::string_view text, std::string_view lowerWord) noexcept {
  return text.size() >= lowerWord.size() && SameNoCase(text.substr(0, lowerWord.size()), lowerWord);
}

std::vector<std::string_view> Tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlankByte(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsBlankByte(text[i])) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

// Lines end at LF, CR, or CR LF (one break); the last needs none.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

using AddressSet = std::set<std::string>;

AddressSet NarrowByIpMode(const AddressSet& addresses, int64_t ipMode) {
  if (ipMode != kIpModeV4Only && ipMode != kIpModeV6Only) return addresses;
  AddressSet kept;
  for (const std::string& text : addresses) {
    PackedAddress packed = ParseAddress(text, 0);
    if (ipMode == kIpModeV4Only ? IsPackedIpv4(packed) : IsPackedIpv6(packed)) kept.insert(text);
  }
  return kept;
}

std::set<std::string> DefaultListenSpecs(int64_t ipMode) {
  std::set<std::string> specs;
  if (ipMode < kIpModeV6Only) {
    specs.insert("udp:0.0.0.0");
    specs.insert("tcp:0.0.0.0");
  }
  if (ipMode != kIpModeV4Only) {
    specs.insert("udp:::");
    specs.insert("tcp:::");
  }
  return specs;
}

int64_t HostIpMode(const AddressSet& hostAddresses) {
  bool v4 = false;
  bool v6 = false;
  for (const std::string& text : hostAddresses) {
    PackedAddress packed = ParseAddress(text, 0);
    v4 = v4 || IsPackedIpv4(packed);
    v6 = v6 || IsPackedIpv6(packed);
  }
  if (v4 && !v6) return kIpModeV4Only;
  if (v6 && !v4) return kIpModeV6Only;
  return kIpModeBoth;
}

// What the whole build carries from the global file to the site files.
struct GlobalState {
  AddressSet defaults;
  uint32_t ttl = kDefaultTtl;
  bool autoSoa = false;
};

class FileReader {
 public:
  FileReader(DnsZone& zone, GlobalState& global, bool isGlobal, int64_t ipMode, const AddressSet& host)
      : zone_(zone), global_(global), isGlobal_(isGlobal),
        listenSpecs_(DefaultListenSpecs(ipMode)),
        autoAddresses_(NarrowByIpMode(host, ipMode)),
        defaults_(NarrowByIpMode(global.defaults, ipMode)),
        ttl_(global.ttl), autoSoa_(global.autoSoa) {}

  void Read(std::string_view text) {
    for (std::string_view line : Lines(text)) ReadLine(line);
  }

  bool HasDomain() const noexcept { return !domain_.empty(); }
  const std::set<std::string>& ListenSpecs() const noexcept { return listenSpecs_; }

 private:
  void ReadLine(std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view key = TrimBlankBytes(line.substr(0, colon));
    std::string_view value = TrimBlankBytes(line.substr(colon + 1));
    if (key.empty()) return;
    if (SameNoCase(key, "listen")) {
      ReadListen(value);
    } else if (SameNoCase(key, "default")) {
      ReadDefault(value);
    } else if (SameNoCase(key, "domain")) {
      ReadDomain(value);
    } else if (SameNoCase(key, "subdomain")) {
      ReadSubdomain(value);
    } else if (SameNoCase(key, "soa")) {
      ReadSoa(value);
    } else if (SameNoCase(key, "ttl")) {
      ReadTtl(value);
    }
  }

  void ReadListen(std::string_view value) {
    listenSpecs_.clear();
    for (std::string_view token : Tokens(value)) {
      if (StartsNoCase(token, "udp:") || StartsNoCase(token, "tcp:")) {
        listenSpecs_.insert(std::string(token));
      } else {
        listenSpecs_.insert("udp:" + std::string(token));
        listenSpecs_.insert("tcp:" + std::string(token));
      }
    }
  }

  void ReadDefault(std::string_view value) {
    defaults_.clear();
    for (std::string_view token : Tokens(value)) {
      if (SameNoCase(token, "default") || SameNoCase(token, "auto")) {
        defaults_.insert(autoAddresses_.begin(), autoAddresses_.end());
      } else {
        defaults_.insert(std::string(token));
      }
    }
    if (isGlobal_) global_.defaults = defaults_;
  }

  // The values after the name: "default", "auto" or literal tokens; none at
  // all means the default addresses. Collected as a set, so the line's
  // values arrive sorted and without duplicates.
  std::vector<std::string> ValuesAfterName(const std::vector<std::string_view>& tokens) const {
    AddressSet values;
    if (tokens.size() == 1) {
      values = defaults_;
    } else {
      for (size_t i = 1; i < tokens.size(); ++i) {
        if (SameNoCase(tokens[i], "default")) {
          values.insert(defaults_.begin(), defaults_.end());
        } else if (SameNoCase(tokens[i], "auto")) {
          values.insert(autoAddresses_.begin(), autoAddresses_.end());
        } else {
          values.insert(std::string(tokens[i]));
        }
      }
    }
    return {values.begin(), values.end()};
  }

  void ReadDomain(std::string_view value) {
    std::vector<std::string_view> tokens = Tokens(value);
    if (tokens.empty() || tokens[0].size() > kMaxNameLength) return;
    domain_ = std::string(tokens[0]);
    zone_.AddNameValues(domain_, ValuesAfterName(tokens), ttl_);
    if (autoSoa_) zone_.SetSoa(domain_, "auto", ttl_);
  }

  void ReadSubdomain(std::string_view value) {
    if (domain_.empty()) return;
    std::vector<std::string_view> tokens = Tokens(value);
    if (tokens.empty() || tokens[0].size() > kMaxNameLength) return;
    std::string name = std::string(tokens[0]) + "." + domain_;
    zone_.AddNameValues(name, ValuesAfterName(tokens), ttl_);
  }

  void ReadSoa(std::string_view value) {
    if (SameNoCase(value, "auto")) {
      autoSoa_ = true;
      if (isGlobal_) global_.autoSoa = true;
      if (!domain_.empty()) zone_.SetSoa(domain_, "auto", ttl_);
      return;
    }
    if (domain_.empty()) return;
    zone_.SetSoa(domain_, value, ttl_);
  }

  void ReadTtl(std::string_view value) {
    if (value.empty()) {
      ttl_ = kDefaultTtl;
    } else {
      // ParseUInt gives 0 for any non-digit and for an overflow.
      ttl_ = std::min(ParseUInt(value), kMaxTtl);
    }
    if (isGlobal_) global_.ttl = ttl_;
  }

  DnsZone& zone_;
  GlobalState& global_;
  bool isGlobal_;
  std::set<std::string> listenSpecs_;
  AddressSet autoAddresses_;
  AddressSet defaults_;
  std::string domain_;
  uint32_t ttl_;
  bool autoSoa_;
};

}  // namespace

std::string FoldDnsName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

void DnsZone::AddNameValues(std::string_view name, const std::vector<std::string>& values, uint32_t ttl) {
  if (values.empty()) return;
  DnsNameRecord& record = names[FoldDnsName(name)];
  record.values.insert(record.values.end(), values.begin(), values.end());
  record.ttl = ttl;
}

void DnsZone::SetSoa(std::string_view name, std::string_view soaText, uint32_t ttl) {
  soas[FoldDnsName(name)] = DnsSoaRecord{std::string(soaText), ttl};
}

const DnsNameRecord* DnsZone::FindName(std::string_view key) const {
  auto it = names.find(key);
  return it == names.end() ? nullptr : &it->second;
}

const DnsSoaRecord* DnsZone::FindSoa(std::string_view key) const {
  auto it = soas.find(key);
  return it == soas.end() ? nullptr : &it->second;
}

DnsZoneBuild BuildDnsZone(const DnsZoneInputs& inputs) {
  DnsZoneBuild build;
  GlobalState global;
  global.defaults = inputs.hostAddresses;
  int64_t hostIpMode = HostIpMode(inputs.hostAddresses);
  std::set<std::string> specs;
  for (const auto& [key, text] : inputs.texts) {
    bool isGlobal = key.empty();
    int64_t ipMode = hostIpMode;
    if (!isGlobal) {
      std::optional<int64_t> siteMode = inputs.siteIpMode ? inputs.siteIpMode(key) : std::nullopt;
      if (!siteMode) continue;
      ipMode = *siteMode;
    }
    FileReader reader(build.zone, global, isGlobal, ipMode, inputs.hostAddresses);
    reader.Read(text);
    if (reader.HasDomain()) specs.insert(reader.ListenSpecs().begin(), reader.ListenSpecs().end());
  }
  // No listener stays open for an empty zone.
  if (!build.zone.Empty()) build.listenSpecs.assign(specs.begin(), specs.end());
  return build;
}

std::set<std::string> CollectHostPublicAddresses() {
  std::set<std::string> addresses;
  for (const Value& entry : ListLocalAddresses()) {
    const ValueList& parts = entry.GetList();
    if (parts.size() < 2) continue;
    for (const std::string& packed : parts[1].GetStringList()) {
      if (IsPublicAddress(packed)) addresses.insert(AddressToString(packed));
    }
  }
  return addresses;
}

}  // namespace bh
