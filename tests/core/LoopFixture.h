#pragma once
// Helpers for tests of the main loop: a manual clock, an application with a
// message queue and timer thread of its own, and a watchdog that ends a stuck
// loop and fails the test.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/app/PostedTask.h"
#include "core/time/Clock.h"
#include "platform/ClockSource.h"
#include "platform/MessageQueue.h"
#include "platform/TimerThread.h"
#include "tests/platform/PlatformTestSupport.h"

namespace bh::test {

// The manual clock of the platform tests that also forgets the readings the
// clocks of core remember, before and after.
using ScopedManualClock = platform::test::BasicScopedManualClock<&ResetClockState>;

using platform::test::kPatience;

// From a client thread: runs `fn` on the loop that serves `queue` and waits
// for it.
inline void RunOnLoop(MainLoopQueue& queue, const std::function<void()>& fn) {
  std::promise<void> done;
  PostTask(queue, [&] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

// From a client thread: asks the loop until `ready` holds there, for at most
// kPatience of real time.
inline bool AskLoopUntil(MainLoopQueue& queue, const std::function<bool()>& ready) {
  const auto limit = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    bool now = false;
    RunOnLoop(queue, [&] { now = ready(); });
    if (now) return true;
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
}

// Ends the loop of `queue` with a quit message if the test has not finished
// within the limit of real time.
class Watchdog {
 public:
  explicit Watchdog(platform::MessageQueue& queue, std::chrono::seconds limit = kPatience)
      : thread_([this, &queue, limit] {
          std::unique_lock lock(mutex_);
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
            fired_ = true;
            queue.PostQuit(99);
          }
        }) {}
  ~Watchdog() { Stop(); }
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool Fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

// Work on other threads blocks on a gate until the test opens it.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A task that counts its runs and calls a hook; it never deletes itself.
class CountingTask final : public PostedTask {
 public:
  explicit CountingTask(TaskQueue* owner = nullptr, std::function<void()> onRun = {})
      : PostedTask(owner), onRun_(std::move(onRun)) {}
  void Run() override {
    ++runs;
    if (onRun_) onRun_();
  }
  void SetOnRun(std::function<void()> onRun) { onRun_ = std::move(onRun); }
  int runs = 0;

 private:
  std::function<void()> onRun_;
};

// A window of the test's message queue whose messages go to a callable.
class TestWindow {
 public:
  using Handler = std::function<void(const platform::Message&)>;
  TestWindow(platform::MessageQueue& queue, Handler handler) : queue_(queue), handler_(std::move(handler)) {
    handle_ = queue_.CreateWindow(&TestWindow::Proc, this);
  }
  ~TestWindow() { queue_.DestroyWindow(handle_); }
  void Post(uint32_t id) { queue_.Post(platform::Message{handle_, id, 0, 0}); }
  platform::WindowHandle Handle() const { return handle_; }

 private:
  static intptr_t Proc(void* context, const platform::Message& message) {
    static_cast<TestWindow*>(context)->handler_(message);
    return 0;
  }
  platform::MessageQueue& queue_;
  Handler handler_;
  platform::WindowHandle handle_ = 0;
};

class LoopTest : public ::testing::Test {
 protected:
  // Runs the real loop until something quits it; the watchdog fails the test
  // if nothing does.
  void RunLoop() {
    app.RunMainLoop();
    EXPECT_FALSE(watchdog.Fired()) << "the loop had to be ended by the watchdog";
  }
  void Post(MainLoopQueue& queue, std::function<void()> fn) { PostTask(queue, std::move(fn)); }

  ScopedManualClock clock;
  platform::MessageQueue messages;
  platform::TimerThread timers;
  Application app{messages, timers};
  Watchdog watchdog{messages};
};

}  // namespace bh::test
