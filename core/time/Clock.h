#pragma once
// The program's clocks. Each use has its unit: wall time in whole Unix
// seconds, the monotonic nanosecond clock as the time base of the main loop's
// timed tasks, and monotonic milliseconds, seconds and microseconds for
// time-outs, rates and intervals. All read the installed platform clock
// source, which tests replace.
#include <cstdint>

namespace bh {

// Whole seconds since 1970-01-01 00:00:00 UTC; the upper 32 bits are 0.
uint64_t UnixTimeNow();
// Milliseconds since 1970-01-01 00:00:00 UTC.
uint64_t UnixTimeMillisecondsNow();
// Milliseconds since the machine started, counted on across tick wraps.
uint64_t MonotonicMilliseconds();
uint64_t MonotonicSeconds();
// Counter time since an arbitrary origin, strictly increasing from call to
// call (while the counter works).
uint64_t MonotonicMicroseconds();
uint64_t MonotonicNanoseconds();

// Consecutive normal advances of the wall clock seen: reset by a step back or
// a jump of more than 6 seconds ahead.
uint32_t ClockStepCount();
// The update of ClockStepCount without its result.
void SampleWallClock();

// Forgets every remembered reading. Needed after the clock source changes,
// since the clocks never go back on their own.
void ResetClockState();

}  // namespace bh
