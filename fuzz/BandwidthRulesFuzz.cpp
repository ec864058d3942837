// The bandwidth rules file, read at a few local times; every group's lines
// are then judged as criteria against one connection.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/bandwidth/BandwidthRules.h"
#include "net/bandwidth/ConnectionCriteria.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bh::RulesClock clocks[] = {{0, 1, 1, 1, 2000}, {1345, 10, 6, 10, 2025}, {2359, 31, 7, 12, 2099}};
  bh::ConnectionFacts facts{bh::ParseAddress("10.1.2.3", 80), "ann", 40, "site.test", "/files/a?b"};
  for (const bh::RulesClock& clock : clocks) {
    const bh::BandwidthRules rules = bh::ReadBandwidthRules(input, clock);
    for (const bh::BandwidthGroupBlock& group : rules.groups) {
      bh::CriteriaSet set;
      for (const auto& [key, value] : group.members) {
        const bh::Value text(value);
        if (key.ends_with("paths")) set.paths = text;
        if (key.ends_with("sites")) set.sites = text;
        if (key.ends_with("levels")) set.levels = text;
        if (key.ends_with("users")) set.users = text;
        if (key.ends_with("ips")) set.ips = text;
        (void)bh::ParseScaledNumber(value);
      }
      (void)bh::MatchCriteria(facts, set, bh::CriteriaMode::AnyOf, true);
      (void)bh::MatchCriteria(facts, set, bh::CriteriaMode::AllOf, true);
    }
  }
  return 0;
}
