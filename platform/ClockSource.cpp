#include "platform/ClockSource.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/ClockCondition.h"

namespace bh::platform {
namespace {

constexpr uint64_t kNanosecondsPerSecond = 1'000'000'000ull;

uint64_t ReadClock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return uint64_t(ts.tv_sec) * kNanosecondsPerSecond + uint64_t(ts.tv_nsec);
}

SystemClockSource& SystemSource() {
  static SystemClockSource source;
  return source;
}

// Constant-initialised: clocks are read from static initialisers.
constinit std::atomic<ClockSource*> gInstalled{nullptr};

struct Observers {
  std::mutex mutex;
  std::vector<ClockObserver*> list;
};
Observers& GetObservers() {
  // Never destroyed: observers may unregister from exit-time destructors.
  static Observers* observers = new Observers;
  return *observers;
}

}  // namespace

uint32_t SystemClockSource::ReadTickMilliseconds() {
  return static_cast<uint32_t>(ReadClock(CLOCK_MONOTONIC) / 1'000'000ull);
}

bool SystemClockSource::ReadCounterFrequency(int64_t& countsPerSecond) {
  countsPerSecond = int64_t(kNanosecondsPerSecond);
  return true;
}

bool SystemClockSource::ReadCounter(uint64_t& count) {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
  count = uint64_t(ts.tv_sec) * kNanosecondsPerSecond + uint64_t(ts.tv_nsec);
  return true;
}

uint64_t SystemClockSource::ReadMonotonicNanoseconds() { return ReadClock(CLOCK_MONOTONIC); }

// The coarse clock is the monotonic clock as of the last timer tick: it
// needs no read of the hardware counter.
uint64_t SystemClockSource::ReadCoarseMonotonicNanoseconds() { return ReadClock(CLOCK_MONOTONIC_COARSE); }

uint64_t SystemClockSource::ReadWallNanoseconds() { return ReadClock(CLOCK_REALTIME); }

void SystemClockSource::Sleep(const timespec& duration) {
  timespec remaining = duration;
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

int64_t SystemClockSource::RealWaitFor(uint64_t clockNanoseconds) {
  // Long waits are cut to an hour; waiters check the clock again anyway.
  constexpr uint64_t kLongestWait = 3600ull * kNanosecondsPerSecond;
  return int64_t(std::min(clockNanoseconds, kLongestWait));
}

ManualClockSource::ManualClockSource(uint64_t startNanoseconds, uint64_t wallNanoseconds)
    : nanoseconds_(startNanoseconds), wall_(wallNanoseconds) {}

uint32_t ManualClockSource::ReadTickMilliseconds() {
  return static_cast<uint32_t>(nanoseconds_.load() / 1'000'000ull) + tickOffset_.load();
}

bool ManualClockSource::ReadCounterFrequency(int64_t& countsPerSecond) {
  if (failFrequency_.load()) return false;
  countsPerSecond = frequency_.load();
  return true;
}

bool ManualClockSource::ReadCounter(uint64_t& count) {
  if (failCounter_.load()) return false;
  count = hasOverride_.load() ? counterOverride_.load() : nanoseconds_.load();
  return true;
}

uint64_t ManualClockSource::ReadMonotonicNanoseconds() { return nanoseconds_.load(); }

uint64_t ManualClockSource::ReadWallNanoseconds() { return wall_.load(); }

void ManualClockSource::Sleep(const timespec& duration) {
  lastSleepSeconds_.store(duration.tv_sec);
  lastSleepNanoseconds_.store(duration.tv_nsec);
  sleeps_.fetch_add(1);
  Advance(uint64_t(duration.tv_sec) * kNanosecondsPerSecond + uint64_t(duration.tv_nsec));
}

int64_t ManualClockSource::RealWaitFor(uint64_t) { return -1; }

void ManualClockSource::Advance(uint64_t nanoseconds) {
  nanoseconds_.fetch_add(nanoseconds);
  wall_.fetch_add(nanoseconds);
  NotifyClockChanged();
}

void ManualClockSource::SetWallNanoseconds(uint64_t ns) {
  wall_.store(ns);
  NotifyClockChanged();
}

timespec ManualClockSource::LastSleep() const {
  timespec ts{};
  ts.tv_sec = time_t(lastSleepSeconds_.load());
  ts.tv_nsec = lastSleepNanoseconds_.load();
  return ts;
}

ClockSource& GetClockSource() {
  ClockSource* installed = gInstalled.load(std::memory_order_acquire);
  return installed ? *installed : SystemSource();
}

void SetClockSource(ClockSource* source) {
  gInstalled.store(source, std::memory_order_release);
  NotifyClockChanged();
}

uint64_t MonotonicNowNanoseconds() { return GetClockSource().ReadMonotonicNanoseconds(); }

void AddClockObserver(ClockObserver* observer) {
  Observers& o = GetObservers();
  std::lock_guard lock(o.mutex);
  o.list.push_back(observer);
}

void RemoveClockObserver(ClockObserver* observer) {
  Observers& o = GetObservers();
  std::lock_guard lock(o.mutex);
  o.list.erase(std::remove(o.list.begin(), o.list.end(), observer), o.list.end());
}

void NotifyClockChanged() {
  // Observers are called under the list's lock, so one that has removed
  // itself is never called afterwards.
  Observers& o = GetObservers();
  std::lock_guard lock(o.mutex);
  for (ClockObserver* observer : o.list) observer->OnClockChanged();
}

ClockCondition::ClockCondition(std::mutex& mutex) : mutex_(mutex) { AddClockObserver(this); }

ClockCondition::~ClockCondition() { RemoveClockObserver(this); }

void ClockCondition::WaitUntil(std::unique_lock<std::mutex>& lock, uint64_t deadline) {
  ClockSource& source = GetClockSource();
  const uint64_t now = source.ReadMonotonicNanoseconds();
  if (now >= deadline) return;
  const int64_t real = source.RealWaitFor(deadline - now);
  if (real < 0) {
    cv_.wait(lock);
  } else {
    cv_.wait_for(lock, std::chrono::nanoseconds(real));
  }
}

void ClockCondition::OnClockChanged() {
  // Taking the waiters' lock orders this wake after any waiter that has
  // checked the clock but not yet started to wait.
  std::lock_guard lock(mutex_);
  cv_.notify_all();
}

}  // namespace bh::platform
