#pragma once
// Runs the process's own main loop, where the file layer delivers its
// completions, until the test quits it; a watchdog ends a stuck loop and
// fails the test.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/app/ThreadPool.h"
#include "core/time/Clock.h"
#include "files/system/FileWorkerPools.h"
#include "platform/ClockSource.h"
#include "tests/core/LoopFixture.h"

namespace bh::test {

class ProcessLoopTest : public ::testing::Test {
 protected:
  static Application& App() { return GetApplication(); }

  // Runs the loop until Quit; `start` runs first, as a task of the loop.
  void RunLoop(std::function<void()> start = {}) {
    if (start) PostToMainThread(std::move(start));
    Watchdog watchdog(App().GetMessageQueue(), std::chrono::seconds(30));
    App().RunMainLoop();
    EXPECT_FALSE(watchdog.Fired()) << "the loop had to be ended by the watchdog";
  }
  static void Quit() { App().GetMessageQueue().PostQuit(0); }

  // Runs the loop until `done` holds, moving `clock` by `stepNs` every
  // `everyTurns` turns; answers false when it has not held once the clock
  // is past `limitSeconds` and two more seconds of real time have gone.
  // The clock stands still while a worker has a job, and never moves
  // faster than one step per millisecond of real time: work that a busy
  // machine keeps waiting still finishes within the clock time the test
  // allows.
  bool DriveManualClock(platform::ManualClockSource& clock, const std::function<bool()>& done, uint64_t limitSeconds,
                        uint32_t everyTurns, uint64_t stepNs) {
    struct State {
      std::function<bool()> done;
      platform::ManualClockSource* clock = nullptr;
      uint64_t deadline = 0;
      uint64_t turns = 0;
      uint32_t every = 0;
      uint64_t step = 0;
      std::chrono::steady_clock::time_point lastStep;
      std::optional<std::chrono::steady_clock::time_point> atLimit;
      bool reached = false;
    };
    auto state = std::make_shared<State>();
    state->done = done;
    state->clock = &clock;
    state->deadline = MonotonicNanoseconds() + limitSeconds * 1'000'000'000ull;
    state->every = everyTurns;
    state->step = stepNs;
    state->lastStep = std::chrono::steady_clock::now();
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [state, poll] {
      if (state->done()) {
        state->reached = true;
        Quit();
        return;
      }
      const auto now = std::chrono::steady_clock::now();
      if (MonotonicNanoseconds() > state->deadline) {
        // The clock stays past the limit a while, for threads the loop
        // cannot see, such as the directory watch, to deliver.
        if (!state->atLimit) state->atLimit = now;
        if (now - *state->atLimit > std::chrono::seconds(2)) {
          Quit();
          return;
        }
      } else if (++state->turns >= state->every && !WorkersBusy() &&
                 now - state->lastStep >= std::chrono::milliseconds(1)) {
        state->turns = 0;
        state->lastStep = now;
        state->clock->Advance(state->step);
      }
      PostToMainThread(*poll);
    };
    RunLoop(*poll);
    *poll = nullptr;
    return state->reached;
  }

 private:
  static bool WorkersBusy() {
    ThreadPool& pool = GetThreadPool();
    return FileWorkerPoolsBusy() || pool.BusyCount() > 0 || pool.WaitingJobCount() > 0;
  }
};

// Drives a manual clock from the loop: when a timed task waits and nothing
// else is queued for it, the clock jumps to the task's due time, so that
// time stands still while workers run and every pause ends exactly when it
// is due. `onTick` runs after each jump with the new time, before the task
// that came due.
class ClockTicker {
 public:
  static constexpr uint64_t kMaxTurns = 5'000'000;

  ClockTicker(platform::ManualClockSource& clock, std::function<void(uint64_t nowMs)> onTick)
      : state_(std::make_shared<State>(State{clock, std::move(onTick)})) {}
  ~ClockTicker() { state_->stopped = true; }
  void Start() { Post(state_); }
  void Stop() { state_->stopped = true; }

 private:
  struct State {
    platform::ManualClockSource& clock;
    std::function<void(uint64_t)> onTick;
    bool stopped = false;
    uint64_t turns = 0;
  };
  // A turn left queued after the test ends finds the state stopped.
  static void Post(std::shared_ptr<State> state) {
    PostToMainThread([state] {
      if (state->stopped) return;
      if (++state->turns > kMaxTurns) {
        ADD_FAILURE() << "the clock ticker ran out of turns";
        GetApplication().GetMessageQueue().PostQuit(0);
        return;
      }
      // The manual clock's own reading: the program's nanosecond clock may
      // stand a few counts ahead of it, since it never gives a value twice.
      const uint64_t due = GetApplication().NextTimedTaskDue();
      const uint64_t now = state->clock.ReadMonotonicNanoseconds();
      if (due != 0 && due > now) {
        state->clock.Advance(due - now);
        if (state->onTick) state->onTick(MonotonicMilliseconds());
      }
      Post(state);
    });
  }
  std::shared_ptr<State> state_;
};

}  // namespace bh::test
