#pragma once
// The one place where the program reads the machine's clocks. Everything that
// measures or waits for time goes through the installed source, so tests can
// install a manual clock and move time forward themselves.
#include <atomic>
#include <cstdint>
#include <ctime>

namespace bh::platform {

class ClockSource {
 public:
  virtual ~ClockSource() = default;

  // Millisecond tick since an arbitrary start (boot); 32 bits, wraps.
  virtual uint32_t ReadTickMilliseconds() = 0;
  // High-resolution counter and its counts per second. Either may fail.
  virtual bool ReadCounterFrequency(int64_t& countsPerSecond) = 0;
  virtual bool ReadCounter(uint64_t& count) = 0;
  // Monotonic nanoseconds for the platform's own waits (timers, polls).
  virtual uint64_t ReadMonotonicNanoseconds() = 0;
  // The same clock read cheaply: never ahead of ReadMonotonicNanoseconds,
  // behind it by at most the system's timer tick. For looks that are
  // repeated often and may come that much late.
  virtual uint64_t ReadCoarseMonotonicNanoseconds() { return ReadMonotonicNanoseconds(); }
  // Wall time: nanoseconds since 1970-01-01 00:00:00 UTC.
  virtual uint64_t ReadWallNanoseconds() = 0;
  // Blocks the caller for `duration` as this clock counts time.
  virtual void Sleep(const timespec& duration) = 0;
  // How long a blocking wait for `clockNanoseconds` of this clock may last
  // in real nanoseconds; -1 means "until the clock is changed".
  virtual int64_t RealWaitFor(uint64_t clockNanoseconds) = 0;
};

// Reads the system clocks: CLOCK_MONOTONIC, CLOCK_REALTIME and nanosleep.
class SystemClockSource final : public ClockSource {
 public:
  uint32_t ReadTickMilliseconds() override;
  bool ReadCounterFrequency(int64_t& countsPerSecond) override;
  bool ReadCounter(uint64_t& count) override;
  uint64_t ReadMonotonicNanoseconds() override;
  uint64_t ReadCoarseMonotonicNanoseconds() override;
  uint64_t ReadWallNanoseconds() override;
  void Sleep(const timespec& duration) override;
  int64_t RealWaitFor(uint64_t clockNanoseconds) override;
};

// A clock that only moves when told to. Sleeping on it moves it forward by
// the time asked for, so code that sleeps in steps finishes at once.
class ManualClockSource final : public ClockSource {
 public:
  explicit ManualClockSource(uint64_t startNanoseconds = 1'000'000'000'000ull,
                             uint64_t wallNanoseconds = 1'700'000'000'000'000'000ull);

  uint32_t ReadTickMilliseconds() override;
  bool ReadCounterFrequency(int64_t& countsPerSecond) override;
  bool ReadCounter(uint64_t& count) override;
  uint64_t ReadMonotonicNanoseconds() override;
  uint64_t ReadWallNanoseconds() override;
  void Sleep(const timespec& duration) override;
  int64_t RealWaitFor(uint64_t clockNanoseconds) override;

  // Moves monotonic and wall time forward together and wakes every waiter.
  void Advance(uint64_t nanoseconds);
  void AdvanceMilliseconds(uint64_t ms) { Advance(ms * 1'000'000ull); }
  // Sets the wall clock alone (it may go backwards).
  void SetWallNanoseconds(uint64_t ns);
  void SetWallSeconds(uint64_t seconds) { SetWallNanoseconds(seconds * 1'000'000'000ull); }
  // The tick reads (start + tickOffset) in milliseconds, truncated to 32 bits.
  void SetTickOffset(uint32_t offset) { tickOffset_.store(offset); }
  // Counter overrides for checking the conversion of odd frequencies.
  void SetFrequency(int64_t countsPerSecond) { frequency_.store(countsPerSecond); }
  void SetCounterOverride(uint64_t count) { counterOverride_.store(count); hasOverride_.store(true); }
  void FailFrequency(bool fail) { failFrequency_.store(fail); }
  void FailCounter(bool fail) { failCounter_.store(fail); }
  timespec LastSleep() const;
  uint32_t SleepCount() const { return sleeps_.load(); }

 private:
  std::atomic<uint64_t> nanoseconds_;
  std::atomic<uint64_t> wall_;
  std::atomic<uint32_t> tickOffset_{0};
  std::atomic<int64_t> frequency_{1'000'000'000};
  std::atomic<uint64_t> counterOverride_{0};
  std::atomic<bool> hasOverride_{false};
  std::atomic<bool> failFrequency_{false};
  std::atomic<bool> failCounter_{false};
  std::atomic<int64_t> lastSleepSeconds_{0};
  std::atomic<long> lastSleepNanoseconds_{0};
  std::atomic<uint32_t> sleeps_{0};
};

// The installed source; the system clocks unless a test installed another.
ClockSource& GetClockSource();
// Installs `source` (nullptr: the system clocks) and wakes every waiter so
// that it measures again. The caller keeps `source` alive while installed.
void SetClockSource(ClockSource* source);

// Monotonic nanoseconds of the installed source, for the platform's waits.
uint64_t MonotonicNowNanoseconds();

// Waiters that compute deadlines on the installed clock register here to be
// woken when the clock is changed or moved by hand.
class ClockObserver {
 public:
  virtual void OnClockChanged() = 0;

 protected:
  ~ClockObserver() = default;
};
void AddClockObserver(ClockObserver* observer);
void RemoveClockObserver(ClockObserver* observer);
void NotifyClockChanged();

}  // namespace bh::platform
