#pragma once
// Runs the process application's real main loop inside a test, the loop
// into which the file workers deliver their results. A watchdog ends a loop
// that nothing stops and fails the test.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "tests/core/LoopFixture.h"
#include "tests/platform/PlatformTestSupport.h"

namespace bh::test {

class AppLoop {
 public:
  // Runs the loop until Stop is called (from a task on the loop).
  void Run(std::chrono::seconds limit = kPatience) {
    Application& app = GetApplication();
    Watchdog watchdog(app.GetMessageQueue(), limit);
    app.RunMainLoop();
    watchdog.Stop();
    EXPECT_FALSE(watchdog.Fired()) << "the loop had to be ended by the watchdog";
  }
  // Runs `start`, then the loop until Stop.
  void Run(const std::function<void()>& start) {
    start();
    Run();
  }
  static void Stop() { GetApplication().GetMessageQueue().PostQuit(0); }

  // Runs the loop until `count` calls of Arrive have been made.
  void RunUntil(size_t count) {
    expected_ = count;
    if (arrived_ < expected_) Run();
  }
  void Arrive() {
    if (++arrived_ == expected_) Stop();
  }
  size_t Arrived() const { return arrived_; }

 private:
  size_t expected_ = 0;
  size_t arrived_ = 0;
};

// Starts an operation with a completion taking Args, runs the loop until
// that completion has run, and returns its arguments. Fails the test when
// the completion runs inside the call that started it.
template <class... Args, class Start>
std::tuple<std::decay_t<Args>...> Await(Start start) {
  std::optional<std::tuple<std::decay_t<Args>...>> result;
  bool inside = true;
  AppLoop loop;
  auto keep = start(std::function<void(Args...)>([&](Args... args) {
    EXPECT_FALSE(inside) << "the completion ran inside the call";
    EXPECT_TRUE(GetApplication().IsMainThread()) << "the completion ran on another thread";
    EXPECT_FALSE(result) << "the completion ran twice";
    result.emplace(std::move(args)...);
    AppLoop::Stop();
  }));
  inside = false;
  loop.Run();
  (void)keep;
  if (!result) {
    ADD_FAILURE() << "the completion never ran";
    return {};
  }
  return std::move(*result);
}

// Runs the loop until everything posted to the main thread before this call
// has run.
inline void Drain() {
  AppLoop loop;
  loop.Run([] { PostToMainThread([] { AppLoop::Stop(); }); });
}

using platform::test::Eventually;

}  // namespace bh::test
