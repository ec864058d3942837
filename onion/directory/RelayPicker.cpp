#include "onion/directory/RelayPicker.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "base/misc/Random.h"
#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "net/geo/CountryTable.h"
#include "onion/OnionUsage.h"
#include "onion/directory/DirectoryKeys.h"

namespace bh {

namespace {

uint32_t NumberOf(IObj* object, uint32_t key) {
  IProp* properties = CastTo<IProp>(object);
  if (properties == nullptr) return 0;
  const Value value = properties->Get(Value(key));
  return value.IsInteger() ? value.ToUInt32Or(0) : 0;
}

std::string UpperCaseCopy(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

size_t RelayPicker::IndexByBandwidth(const std::vector<uint32_t>& bandwidths, uint32_t x) {
  for (size_t i = 0; i < bandwidths.size(); ++i) {
    if (x < bandwidths[i]) return i;
    x -= bandwidths[i];
  }
  return bandwidths.empty() ? 0 : bandwidths.size() - 1;
}

void RelayPicker::BuildCandidates(IObj* relayTable, uint32_t mask, std::vector<InterfacePtr<IObj>>& out) {
  IChildList* rows = CastTo<IChildList>(relayTable);
  std::vector<InterfacePtr<IObj>> flagged;
  for (const auto& row : rows->Data()) {
    if (row && (NumberOf(row.Get(), dirkey::kFlags) & mask) == mask) flagged.push_back(row);
  }
  const std::string setting = countries_ ? countries_() : std::string();
  if (setting.empty()) {
    out = std::move(flagged);
    return;
  }
  std::set<std::string> wanted;
  size_t at = 0;
  while (at < setting.size()) {
    while (at < setting.size() && static_cast<unsigned char>(setting[at]) <= 0x20) ++at;
    size_t end = at;
    while (end < setting.size() && static_cast<unsigned char>(setting[end]) > 0x20) ++end;
    const std::string word = UpperCaseCopy(std::string_view(setting).substr(at, end - at));
    if (!word.empty() && IsKnownCountryCode(word)) wanted.insert(word);
    at = end;
  }
  std::vector<InterfacePtr<IObj>> matched;
  for (const auto& row : flagged) {
    IProp* properties = CastTo<IProp>(row.Get());
    if (wanted.count(properties->Get(Value(dirkey::kLocationCode)).GetString()) != 0) matched.push_back(row);
  }
  if (matched.size() < kEnoughMatches) {
    // Too few in the chosen countries: pad with random relays, and build
    // the list again later with a fresh shuffle.
    std::shuffle(flagged.begin(), flagged.end(), SharedRandomEngine());
    for (size_t i = 0; i < flagged.size() && matched.size() < kPaddedSize; ++i) matched.push_back(flagged[i]);
    countdown_ = kPaddedLifetimeTicks;
  }
  out = std::move(matched);
}

InterfacePtr<IObj> RelayPicker::PickRelay(IObj* relayTable, uint32_t mask, bool gate) {
  OnionUsageScope usage(13);
  IChildList* rows = CastTo<IChildList>(relayTable);
  if (rows == nullptr) return {};
  const int64_t count = rows->Count();
  if (count == 0) return {};
  if (gate) {
    const Value missing = CastTo<IProp>(relayTable) ? CastTo<IProp>(relayTable)->Get(Value(dirkey::kMissingMdCount)) : Value();
    const int64_t missingCount = missing.IsInteger() ? missing.ToInt64Or(0) : 0;
    if (count < 7 * missingCount) return {};
  }
  std::vector<InterfacePtr<IObj>>& candidates = cache_[mask];
  if (candidates.empty()) BuildCandidates(relayTable, mask, candidates);
  if (candidates.empty()) return {};
  std::vector<InterfacePtr<IObj>> samples;
  std::vector<uint32_t> bandwidths;
  uint64_t sum = 0;
  for (size_t i = 0; i < kSamples; ++i) {
    samples.push_back(candidates[static_cast<size_t>(std::rand()) % candidates.size()]);
    bandwidths.push_back(NumberOf(samples.back().Get(), dirkey::kBandwidth));
    sum += bandwidths.back();
  }
  if (sum == 0) return {};
  const uint32_t x = static_cast<uint32_t>(Random32() % sum);
  return samples[IndexByBandwidth(bandwidths, x)];
}

void RelayPicker::Tick() {
  const std::string setting = countries_ ? countries_() : std::string();
  if (setting == cachedCountries_) {
    if (countdown_ == 0) return;
    if (countdown_ > 1) {
      --countdown_;
      return;
    }
    countdown_ = 0;
  }
  cachedCountries_ = setting;
  countdown_ = 0;
  cache_.clear();
}

}  // namespace bh
