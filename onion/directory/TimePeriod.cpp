#include "onion/directory/TimePeriod.h"

#include <algorithm>

#include "core/object/Value.h"
#include "crypto/Digest.h"

namespace bh {

namespace {
constexpr uint32_t kMinPeriodMinutes = 5;
constexpr uint32_t kMaxPeriodMinutes = 14400;
constexpr uint64_t kOffsetVotingIntervals = 12;
constexpr uint64_t kRunVotingIntervals = 24;
}  // namespace

uint32_t TimePeriodLength(const Value& interval) {
  if (interval.IsEmpty() || interval.IsAbsent()) return kDefaultTimePeriodMinutes;
  if (!interval.IsInteger()) return kMinPeriodMinutes;
  const uint64_t v = interval.ToUInt64Or(0);
  return static_cast<uint32_t>(std::clamp<uint64_t>(v, kMinPeriodMinutes, kMaxPeriodMinutes));
}

TimePeriodInfo ComputeTimePeriod(uint64_t validAfter, uint32_t lengthMinutes, uint64_t votingSeconds) {
  if (votingSeconds == 0) votingSeconds = kDefaultVotingSeconds;
  if (lengthMinutes == 0) lengthMinutes = kDefaultTimePeriodMinutes;
  const uint64_t offsetSeconds = kOffsetVotingIntervals * votingSeconds;
  const uint64_t runSeconds = kRunVotingIntervals * votingSeconds;
  TimePeriodInfo info;
  const uint64_t shifted = validAfter >= offsetSeconds ? validAfter - offsetSeconds : 0;
  const uint64_t number = shifted / 60 / lengthMinutes;
  info.number = static_cast<uint32_t>(number);
  const uint64_t start = number * lengthMinutes * 60 + offsetSeconds;
  info.newSrvCount = static_cast<uint32_t>(validAfter / runSeconds - start / runSeconds);
  return info;
}

std::string BigEndian64(uint64_t value) {
  std::string out(8, '\0');
  for (int i = 7; i >= 0; --i) {
    out[static_cast<size_t>(i)] = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
  return out;
}

std::string SharedRandomOrFallback(std::string_view srv, uint64_t lengthMinutes, uint64_t period) {
  if (srv.size() == 32) return std::string(srv);
  return Sha3_256("shared-random-disaster" + BigEndian64(lengthMinutes) + BigEndian64(period));
}

}  // namespace bh
