#pragma once
// A window system on a headless display with a manual clock, classes for
// test windows, and per-window message handlers.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/MessageQueue.h"
#include "tests/platform/PlatformTestSupport.h"
#include "winsys/window/HeadlessDisplay.h"
#include "winsys/window/HeadlessDriver.h"
#include "winsys/window/WindowSystem.h"

namespace bh::platform::test {

// Answers a message, or leaves it to the default procedure (nullopt).
using Handler = std::function<std::optional<intptr_t>(WindowHandle, uint32_t, uintptr_t, intptr_t)>;

class WindowFixture : public ::testing::Test {
 public:
  WindowFixture() : WindowFixture(true) {}
  // Without the test "Static" class, for tests that register the real one.
  explicit WindowFixture(bool withTestStatic);
  ~WindowFixture() override;

  static intptr_t Procedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

  // A top-level window of class "Frame" (no double clicks) or "DblFrame".
  WindowHandle Top(const std::string& name, RECT rect, uint32_t style = WS_OVERLAPPEDWINDOW, WindowHandle owner = 0,
                   const char16_t* windowClass = u"Frame", uint32_t exStyle = 0);
  WindowHandle Child(const std::string& name, WindowHandle parent, RECT rect,
                     uint32_t style = WS_CHILD | WS_VISIBLE, uintptr_t id = 0, const char16_t* windowClass = u"Child",
                     uint32_t exStyle = 0);
  WindowHandle Named(const std::string& name) const {
    auto it = names.find(name);
    return it == names.end() ? 0 : it->second;
  }
  void On(WindowHandle window, Handler handler) { handlers_[window] = std::move(handler); }
  // Runs the queue dry and fails the test if it does not get there.
  void Idle() { ASSERT_TRUE(driver.RunUntilIdle()); }
  std::string Log(const std::vector<uint32_t>& only = {}) const { return driver.Describe(only); }

  ScopedManualClock clock;
  MessageQueue queue;
  HeadlessDisplay display;
  WindowSystem windows{queue, display};
  HeadlessDriver driver{windows, display, &*clock};
  // Called for every window before its own handler (for messages that come
  // before the test knows the handle).
  Handler everyWindow;
  std::map<std::string, WindowHandle> names;

 private:
  static WindowFixture* current_;
  std::unordered_map<WindowHandle, Handler> handlers_;
};

}  // namespace bh::platform::test
