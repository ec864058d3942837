#include "core/time/Clock.h"

#include <atomic>
#include <mutex>

#include "platform/ClockSource.h"

namespace bh {
namespace {

// The tick total is congruent to the last tick reading modulo 2^32 (both
// start at 0 and grow by the same differences), so one 64-bit word holds
// both and threads can advance it with compare-and-swap.
constinit std::atomic<uint64_t> gTickTotal{0};

// A reading older than one already counted (another thread read the tick
// earlier and stored later) shows up as a step just short of a full wrap.
// Such steps within a minute of the stored reading count as no change.
constexpr uint32_t kStaleWindowMs = 60'000;

uint64_t AdvanceTickTotal() {
  const uint32_t tick = platform::GetClockSource().ReadTickMilliseconds();
  uint64_t total = gTickTotal.load();
  for (;;) {
    const uint32_t step = tick - uint32_t(total);
    if (total != 0 && step > 0xFFFFFFFFu - kStaleWindowMs) return total;
    if (gTickTotal.compare_exchange_weak(total, total + step)) return total + step;
  }
}

struct CounterClock {
  uint64_t unitsPerSecond;
  std::atomic<int64_t> frequency{0};  // 0: not read; 1: unusable
  std::atomic<uint64_t> last{0};

  uint64_t Read() {
    platform::ClockSource& source = platform::GetClockSource();
    int64_t f = frequency.load(std::memory_order_relaxed);
    if (f == 0) {
      int64_t read = 0;
      f = source.ReadCounterFrequency(read) && read > 1 ? read : 1;
      frequency.store(f, std::memory_order_relaxed);
    }
    uint64_t count = 0;
    if (f != 1 && !source.ReadCounter(count)) {
      f = 1;
      frequency.store(1, std::memory_order_relaxed);
    }
    if (f == 1) return AdvanceTickTotal() * (unitsPerSecond / 1000);
    const uint64_t freq = uint64_t(f);
    uint64_t time;
    if (freq == unitsPerSecond) {
      time = count;
    } else if (freq % unitsPerSecond == 0) {
      // The usual nanosecond counter read in microseconds: one division
      // instead of three, for a clock the transports read per packet.
      time = count / (freq / unitsPerSecond);
    } else {
      // Splitting first keeps the product inside 64 bits.
      time = (count / freq) * unitsPerSecond + ((count % freq) * unitsPerSecond) / freq;
    }
    uint64_t previous = last.load();
    for (;;) {
      const uint64_t result = previous >= time ? previous + 1 : time;
      if (last.compare_exchange_weak(previous, result)) return result;
    }
  }

  void Reset() {
    frequency.store(0);
    last.store(0);
  }
};

// Constant-initialised, like everything these clocks read, so that static
// initialisers of other files (random seeding, for one) can read them.
constinit CounterClock gNanoseconds{1'000'000'000ull};
constinit CounterClock gMicroseconds{1'000'000ull};

constinit std::mutex gStepMutex;
constinit uint64_t gLastWallSecond = 0;
constinit uint32_t gStepCount = 0;

}  // namespace

uint64_t UnixTimeNow() {
  return uint32_t(platform::GetClockSource().ReadWallNanoseconds() / 1'000'000'000ull);
}

uint64_t UnixTimeMillisecondsNow() {
  return platform::GetClockSource().ReadWallNanoseconds() / 1'000'000ull;
}

uint64_t MonotonicMilliseconds() { return AdvanceTickTotal(); }

uint64_t MonotonicSeconds() { return AdvanceTickTotal() / 1000; }

uint64_t MonotonicMicroseconds() { return gMicroseconds.Read(); }

uint64_t MonotonicNanoseconds() { return gNanoseconds.Read(); }

uint32_t ClockStepCount() {
  const uint64_t now = UnixTimeNow();
  std::lock_guard lock(gStepMutex);
  if (now == gLastWallSecond) return gStepCount;
  if (gLastWallSecond == 0 || now < gLastWallSecond || now > gLastWallSecond + 6) {
    gStepCount = 0;
  } else if (gStepCount != 0xFFFFFFFFu) {
    ++gStepCount;
  }
  gLastWallSecond = now;
  return gStepCount;
}

void SampleWallClock() { ClockStepCount(); }

void ResetClockState() {
  gTickTotal.store(0);
  gNanoseconds.Reset();
  gMicroseconds.Reset();
  std::lock_guard lock(gStepMutex);
  gLastWallSecond = 0;
  gStepCount = 0;
}

}  // namespace bh
