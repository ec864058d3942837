#pragma once
// Runs the process's own main loop, where the file layer delivers its
// completions, until the test quits it; a watchdog ends a stuck loop and
// fails the test.
#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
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
};

}  // namespace bh::test
