#pragma once
// The wall and monotonic readings that the formatting and random code of
// this module needs, in one place so that they can be pointed at the
// program's clocks.
#include <cstdint>

namespace bh::clock_bridge {

// Whole seconds since 1970-01-01 00:00:00 UTC (low 32 bits of the count).
uint64_t UnixSeconds();
// Milliseconds since 1970-01-01 00:00:00 UTC.
uint64_t UnixMilliseconds();
// Nanoseconds since an arbitrary origin.
uint64_t MonotonicNanoseconds();

}  // namespace bh::clock_bridge
