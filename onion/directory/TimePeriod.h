#pragma once
// Onion-service time periods and shared random values of an adopted
// consensus. Periods are counted from the epoch shifted by twelve voting
// intervals, and the shared random value rotates every 24 voting intervals
// (one protocol run), so both follow the consensus's own schedule.
#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

class Value;

inline constexpr uint32_t kDefaultTimePeriodMinutes = 1440;
inline constexpr uint64_t kDefaultVotingSeconds = 3600;

// The `hsdir_interval` value as a period length: 1440 when absent, clamped
// to 5..14400, 5 for a value that is not a number.
uint32_t TimePeriodLength(const Value& interval);

struct TimePeriodInfo {
  uint32_t number = 0;
  uint32_t newSrvCount = 0;
};

// The period of `validAfter` for a length in minutes and a voting interval
// in seconds (0 counts as one hour).
TimePeriodInfo ComputeTimePeriod(uint64_t validAfter, uint32_t lengthMinutes, uint64_t votingSeconds);

// The shared random value to use for a period: `srv` when it is 32 bytes,
// else the fallback every relay and client computes when the consensus
// has none, SHA3-256("shared-random-disaster" | INT_8(length) | INT_8(period)).
std::string SharedRandomOrFallback(std::string_view srv, uint64_t lengthMinutes, uint64_t period);

// INT_8: the 8-byte big-endian form.
std::string BigEndian64(uint64_t value);

}  // namespace bh
