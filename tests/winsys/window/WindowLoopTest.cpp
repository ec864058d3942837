// The application's main loop drives the window system: display input,
// window messages and paints come out of its message queue in their order.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/LoopFixture.h"
#include "winsys/window/HeadlessDisplay.h"
#include "winsys/window/HeadlessDriver.h"
#include "winsys/window/WindowSystem.h"

namespace bh {
namespace {

using test::LoopTest;

std::vector<std::string>* seen = nullptr;
Application* running = nullptr;

intptr_t Procedure(platform::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  using namespace platform;
  switch (m) {
    case WM_PAINT:
      seen->push_back("paint");
      break;
    case WM_LBUTTONDOWN:
      seen->push_back("down");
      break;
    case WM_CHAR:
      seen->push_back("char " + std::to_string(wp));
      break;
    case WM_USER:
      seen->push_back("posted");
      break;
    case WM_TIMER:
      seen->push_back("timer");
      WindowSystem::Current()->KillTimer(w, wp);
      running->Quit(0);
      break;
  }
  return WindowSystem::Current()->DefaultProcedure(w, m, wp, lp);
}

TEST_F(LoopTest, TheMainLoopDrivesWindows) {
  using namespace platform;
  std::vector<std::string> log;
  seen = &log;
  running = &app;
  HeadlessDisplay display;
  WindowSystem windows(messages, display);
  HeadlessDriver driver(windows, display, &*clock);
  WNDCLASSEXW c;
  c.lpfnWndProc = &Procedure;
  c.lpszClassName = u"LoopWindow";
  ASSERT_NE(windows.RegisterWindowClass(c), 0);
  const WindowHandle w = windows.CreateWindow(0, u"LoopWindow", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, 0, 0,
                                              nullptr);
  ASSERT_NE(w, 0u);
  driver.Click(10, 10);
  driver.Type(u"x");
  windows.Post(w, WM_USER, 0, 0);
  windows.SetTimer(w, 1, 10);
  clock->AdvanceMilliseconds(10);
  RunLoop();
  EXPECT_EQ(log, (std::vector<std::string>{"posted", "down", "char 120", "timer"}))
      << "posted messages, input, a due timer; the paint waits behind the timer";
  seen = nullptr;
  running = nullptr;
}

}  // namespace
}  // namespace bh
