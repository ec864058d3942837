#pragma once
// Blocking sleeps measured on the installed clock.
#include <cstdint>
#include <ctime>

namespace bh {

// The seconds and nanoseconds of a sleep of `milliseconds`.
constexpr timespec MillisecondsToTimespec(uint32_t milliseconds) {
  timespec ts{};
  ts.tv_sec = time_t(milliseconds / 1000);
  ts.tv_nsec = long(milliseconds % 1000) * 1'000'000L;
  return ts;
}

// Returns at once for 0; an interrupted sleep sleeps again for the rest.
void SleepMilliseconds(uint32_t milliseconds);

}  // namespace bh
