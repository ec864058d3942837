#pragma once
// Relay choice: from the relays whose consensus flags include a mask, a
// cached candidate list per mask (narrowed to the countries of the
// `relay_countries` setting, padded with random relays when few match),
// 16 random samples, and one of them chosen with probability proportional
// to its consensus bandwidth. Owned by the directory; main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/IObj.h"

namespace bh {

class RelayPicker {
 public:
  static constexpr size_t kSamples = 16;
  static constexpr size_t kEnoughMatches = 40;
  static constexpr size_t kPaddedSize = 50;
  static constexpr int32_t kPaddedLifetimeTicks = 100;
  static constexpr uint64_t kTickNanoseconds = 3'100'000'000ull;

  // Reads the `relay_countries` setting.
  using CountriesReader = std::function<std::string()>;

  explicit RelayPicker(CountriesReader countries) : countries_(std::move(countries)) {}

  // A relay of `relayTable` (the relay list) whose flags include `mask`,
  // or null. With `gate`, none while fewer than 7 rows per row without a
  // microdescriptor exist.
  InterfacePtr<IObj> PickRelay(IObj* relayTable, uint32_t mask, bool gate);

  // The cache tick: a changed setting, or the end of a padded list's
  // lifetime, empties every candidate list.
  void Tick();
  // The relays changed: every candidate list is rebuilt on next use.
  void ClearCandidates() { cache_.clear(); }

  const std::vector<InterfacePtr<IObj>>& Candidates(uint32_t mask) { return cache_[mask]; }
  int32_t Countdown() const { return countdown_; }

  // The walk of a bandwidth-weighted choice: the index of the sample that
  // `x` (below the sum of the bandwidths) falls in.
  static size_t IndexByBandwidth(const std::vector<uint32_t>& bandwidths, uint32_t x);

 private:
  void BuildCandidates(IObj* relayTable, uint32_t mask, std::vector<InterfacePtr<IObj>>& out);

  CountriesReader countries_;
  std::map<uint32_t, std::vector<InterfacePtr<IObj>>> cache_;
  std::string cachedCountries_;
  int32_t countdown_ = 0;
};

}  // namespace bh
