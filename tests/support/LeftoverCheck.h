#pragma once
// What a test leaves behind in the registries that outlive it (live objects,
// throttles, timed tasks of the process loop, watched sockets) fails that
// test, not the next one that happens to count them. A fixture header that
// works with such a registry names a count of it once, at namespace scope:
//
//   inline const bool kWatchThrottles = WatchForLeftovers("throttles", [] { ... });
//
// and one listener compares every named count at the end of each test with
// its value at the start. The counts are read on the thread that runs the
// tests, before and after the fixture lives.
#include <cstdint>
#include <functional>

namespace bh::test {

// Registers `count` under `name`; a name given twice is watched once.
// Returns true, so that a header can keep the registration in an inline
// variable (one per program).
bool WatchForLeftovers(const char* name, std::function<uint64_t()> count);

}  // namespace bh::test
