#include "net/bandwidth/ConnectionCriteria.h"

#include <algorithm>
#include <array>

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"

namespace bh {
namespace {

// Calls `hit(item)` for each trimmed comma-separated item until one hits.
template <class F>
bool AnyItem(const std::string& value, F hit) {
  if (value.empty()) return false;
  const std::string_view all(value);
  size_t at = 0;
  while (true) {
    const size_t comma = all.find(',', at);
    const std::string_view item =
        TrimBlankBytes(all.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (hit(item)) return true;
    if (comma == std::string_view::npos) return false;
    at = comma + 1;
  }
}

bool PathHit(std::string_view item, std::string_view path) {
  if (path.size() < item.size() || path.compare(0, item.size(), item) != 0) return false;
  return path.size() == item.size() || path[item.size()] == '/' || path[item.size()] == '?';
}

bool AddressHit(std::string_view item, const PackedAddress& address) {
  const size_t slash = item.rfind('/');
  const uint32_t bits = slash == std::string_view::npos ? 0 : ParseUInt(item.substr(slash + 1));
  const PackedAddress wanted = ParseAddress(item.substr(0, slash), 0);
  if (wanted.empty() || wanted.size() != address.size()) return false;
  const uint32_t used = bits != 0 ? bits : uint32_t(wanted.size() - 2) * 8;
  return MaskAddress(address, used) == MaskAddress(wanted, used);
}

}  // namespace

uint32_t LevelFromItem(std::string_view item) noexcept {
  static constexpr std::array<std::pair<std::string_view, uint32_t>, 11> kLevels = {{
      {"disabled", 0}, {"silent", 10}, {"guest", 20}, {"newuser", 30}, {"user", 40}, {"trusted", 50},
      {"vip", 60}, {"mod", 70}, {"op", 80}, {"admin", 90}, {"owner", 100},
  }};
  for (const auto& [name, level] : kLevels) {
    if (EqualsNoCase(item, name)) return level;
  }
  return ParseUInt(item);
}

PackedAddress MaskAddress(const PackedAddress& packed, uint32_t bits) {
  bits = std::min<uint32_t>(bits, uint32_t(packed.size()) * 8);
  PackedAddress masked(packed.size(), '\0');
  const size_t whole = bits / 8;
  std::copy_n(packed.begin(), whole, masked.begin());
  if (bits % 8 != 0) {
    const auto keep = static_cast<unsigned char>(0xFF << (8 - bits % 8));
    masked[whole] = char(static_cast<unsigned char>(packed[whole]) & keep);
  }
  return masked;
}

bool MatchCriteria(const ConnectionFacts& facts, const CriteriaSet& set, CriteriaMode mode, bool whenNone) {
  using ItemTest = bool (*)(std::string_view item, const ConnectionFacts& facts);
  static constexpr std::array<std::pair<const Value CriteriaSet::*, ItemTest>, 5> kCriteria = {{
      {&CriteriaSet::levels,
       [](std::string_view item, const ConnectionFacts& f) { return LevelFromItem(item) == f.level; }},
      {&CriteriaSet::users, [](std::string_view item, const ConnectionFacts& f) { return item == f.userName; }},
      {&CriteriaSet::sites, [](std::string_view item, const ConnectionFacts& f) { return item == f.siteName; }},
      {&CriteriaSet::paths, [](std::string_view item, const ConnectionFacts& f) { return PathHit(item, f.path); }},
      {&CriteriaSet::ips,
       [](std::string_view item, const ConnectionFacts& f) { return AddressHit(item, f.address); }},
  }};
  bool present = false;
  for (const auto& [member, test] : kCriteria) {
    const Value& criterion = set.*member;
    if (criterion.Type() == ValueType::Empty) continue;
    present = true;
    const ItemTest itemTest = test;
    const bool hit = AnyItem(criterion.GetString(), [&](std::string_view item) { return itemTest(item, facts); });
    if (mode == CriteriaMode::AnyOf && hit) return true;
    if (mode == CriteriaMode::AllOf && !hit) return false;
  }
  if (!present) return whenNone;
  return mode == CriteriaMode::AllOf;
}

}  // namespace bh
