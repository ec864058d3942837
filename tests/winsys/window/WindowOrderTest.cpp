// The orders of messages that the toolkit builds on: creation, showing,
// moving, hiding, closing and destruction of parents, children, owners and
// owned windows, and activation from one top-level window to another.
#include "tests/winsys/window/WindowFixture.h"

namespace bh::platform::test {
namespace {

class WindowOrderTest : public WindowFixture {};

struct OrderCase {
  const char* what;
  std::function<void(WindowOrderTest&)> setUp;
  std::function<void(WindowOrderTest&)> act;
  std::vector<uint32_t> only;
  const char* expected;
};

TEST_F(WindowOrderTest, MessageOrders) {
  const std::vector<uint32_t> destroyMessages{WM_DESTROY, WM_NCDESTROY};
  const std::vector<OrderCase> cases = {
      {"create a top-level window", nullptr,
       [](WindowOrderTest& t) { t.Top("main", RECT{100, 100, 500, 400}); }, {},
       "main WM_NCCREATE\nmain WM_CREATE\nmain WM_SIZE(0, 392x269)\nmain WM_MOVE(104,127)\n"},
      {"create a visible child",
       [](WindowOrderTest& t) { t.Top("main", RECT{100, 100, 500, 400}, WS_OVERLAPPEDWINDOW | WS_VISIBLE); },
       [](WindowOrderTest& t) { t.Child("c", t.Named("main"), RECT{10, 10, 110, 60}); }, {},
       "c WM_NCCREATE\nc WM_CREATE\nc WM_SIZE(0, 100x50)\nc WM_MOVE(10,10)\nc WM_SHOWWINDOW(1)\n"
       "c WM_WINDOWPOSCHANGING(show)\nc WM_WINDOWPOSCHANGED(show)\n"},
      {"show a top-level window", [](WindowOrderTest& t) { t.Top("main", RECT{100, 100, 500, 400}); },
       [](WindowOrderTest& t) { t.windows.ShowWindow(t.Named("main"), SW_SHOW); },
       {WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS,
        WM_MOVE, WM_SIZE},
       "main WM_SHOWWINDOW(1)\nmain WM_WINDOWPOSCHANGING(show)\nmain WM_WINDOWPOSCHANGED(show)\n"
       "main WM_NCACTIVATE(1)\nmain WM_ACTIVATE(WA_ACTIVE, 0)\nmain WM_SETFOCUS(0)\n"},
      {"move and size",
       [](WindowOrderTest& t) { t.Top("main", RECT{100, 100, 500, 400}, WS_OVERLAPPEDWINDOW | WS_VISIBLE); },
       [](WindowOrderTest& t) { t.windows.MoveWindow(t.Named("main"), 50, 60, 600, 500, true); }, {},
       "main WM_WINDOWPOSCHANGING\nmain WM_GETMINMAXINFO\nmain WM_WINDOWPOSCHANGED\nmain WM_MOVE(54,87)\n"
       "main WM_SIZE(0, 592x469)\n"},
      {"move only",
       [](WindowOrderTest& t) { t.Top("main", RECT{100, 100, 500, 400}, WS_OVERLAPPEDWINDOW | WS_VISIBLE); },
       [](WindowOrderTest& t) {
         t.windows.SetPosition(t.Named("main"), 0, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
       },
       {}, "main WM_WINDOWPOSCHANGING\nmain WM_WINDOWPOSCHANGED\nmain WM_MOVE(14,47)\n"},
      {"hiding the active owned window activates its owner",
       [](WindowOrderTest& t) {
         const WindowHandle main = t.Top("main", RECT{100, 100, 500, 400}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
         t.Top("dlg", RECT{150, 150, 350, 300}, WS_POPUP | WS_CAPTION | WS_VISIBLE, main);
       },
       [](WindowOrderTest& t) { t.windows.ShowWindow(t.Named("dlg"), SW_HIDE); },
       {WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS,
        WM_KILLFOCUS},
       "dlg WM_SHOWWINDOW(0)\ndlg WM_WINDOWPOSCHANGING(hide)\ndlg WM_WINDOWPOSCHANGED(hide)\n"
       "dlg WM_NCACTIVATE(0)\ndlg WM_ACTIVATE(WA_INACTIVE, main)\nmain WM_NCACTIVATE(1)\n"
       "main WM_ACTIVATE(WA_ACTIVE, dlg)\ndlg WM_KILLFOCUS(main)\nmain WM_SETFOCUS(dlg)\n"},
      {"close", [](WindowOrderTest& t) { t.Top("main", RECT{100, 100, 500, 400}); },
       [](WindowOrderTest& t) { t.windows.Send(t.Named("main"), WM_CLOSE, 0, 0); },
       {WM_CLOSE, WM_DESTROY, WM_NCDESTROY}, "main WM_CLOSE\nmain WM_DESTROY\nmain WM_NCDESTROY\n"},
      {"destroy: owned windows first, WM_DESTROY parents first, WM_NCDESTROY children first",
       [](WindowOrderTest& t) {
         const WindowHandle main = t.Top("main", RECT{100, 100, 500, 400}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
         const WindowHandle c1 = t.Child("c1", main, RECT{0, 0, 100, 100});
         t.Child("g", c1, RECT{0, 0, 50, 50});
         t.Child("c2", main, RECT{100, 0, 200, 100});
         t.Top("popup", RECT{0, 0, 50, 50}, WS_POPUP | WS_VISIBLE, main);
       },
       [](WindowOrderTest& t) { t.windows.DestroyWindow(t.Named("main")); }, destroyMessages,
       "popup WM_DESTROY\npopup WM_NCDESTROY\nmain WM_DESTROY\nc1 WM_DESTROY\ng WM_DESTROY\nc2 WM_DESTROY\n"
       "g WM_NCDESTROY\nc1 WM_NCDESTROY\nc2 WM_NCDESTROY\nmain WM_NCDESTROY\n"},
      {"a popup owned through a child dies with the child",
       [](WindowOrderTest& t) {
         const WindowHandle main = t.Top("main", RECT{100, 100, 500, 400}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
         const WindowHandle c = t.Child("c", main, RECT{0, 0, 100, 100});
         t.Top("list", RECT{0, 0, 50, 50}, WS_POPUP, c);
       },
       [](WindowOrderTest& t) { t.windows.DestroyWindow(t.Named("c")); }, destroyMessages,
       "list WM_DESTROY\nlist WM_NCDESTROY\nc WM_DESTROY\nc WM_NCDESTROY\n"},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (WindowHandle h : windows.TopLevelWindows()) windows.DestroyWindow(h);
    names.clear();
    if (c.setUp) c.setUp(*this);
    Idle();
    driver.StartLog();
    c.act(*this);
    driver.StopLog();
    EXPECT_EQ(Log(c.only), c.expected);
  }
}

TEST_F(WindowOrderTest, ActivationFromOneTopLevelToAnother) {
  const WindowHandle a = Top("A", RECT{0, 0, 400, 300}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  const WindowHandle a1 = Child("a1", a, RECT{10, 10, 100, 40}, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
  const WindowHandle b = Top("B", RECT{500, 0, 900, 300}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  windows.SetFocus(a1);
  Idle();
  ASSERT_EQ(windows.ActiveWindow(), a);
  WindowHandle focusWhileDeactivated = 0;
  On(a, [&](WindowHandle, uint32_t m, uintptr_t w, intptr_t) -> std::optional<intptr_t> {
    if (m == WM_ACTIVATE && LoWord(w) == WA_INACTIVE) focusWhileDeactivated = windows.Focus();
    return std::nullopt;
  });
  driver.StartLog();
  windows.SetActiveWindow(b);
  EXPECT_EQ(Log({WM_NCACTIVATE, WM_ACTIVATE, WM_KILLFOCUS, WM_SETFOCUS}),
            "A WM_NCACTIVATE(0)\nA WM_ACTIVATE(WA_INACTIVE, B)\nB WM_NCACTIVATE(1)\nB WM_ACTIVATE(WA_ACTIVE, A)\n"
            "a1 WM_KILLFOCUS(B)\nB WM_SETFOCUS(a1)\n");
  // The toolkit saves the focus while it deactivates.
  EXPECT_EQ(focusWhileDeactivated, a1);
  EXPECT_EQ(windows.TopLevelWindows().front(), b);

  // Focus into a child of an inactive window activates it, and the focus
  // lands on the child, not on the window first.
  driver.StartLog();
  EXPECT_EQ(windows.SetFocus(a1), b);
  EXPECT_EQ(Log({WM_ACTIVATE, WM_KILLFOCUS, WM_SETFOCUS}),
            "B WM_ACTIVATE(WA_INACTIVE, A)\nA WM_ACTIVATE(WA_ACTIVE, B)\nB WM_KILLFOCUS(a1)\na1 WM_SETFOCUS(B)\n");
  EXPECT_EQ(windows.ActiveWindow(), a);
  EXPECT_EQ(windows.Focus(), a1);
}

TEST_F(WindowOrderTest, FocusComesBackAfterTheDisplayFocusReturns) {
  const WindowHandle main = Top("main", RECT{0, 0, 400, 300}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  const WindowHandle e1 = Child("e1", main, RECT{10, 10, 100, 40});
  const WindowHandle e2 = Child("e2", main, RECT{10, 50, 100, 80});
  // What the toolkit's frame does: remember the focus on deactivation and
  // put it back on activation.
  WindowHandle saved = 0;
  On(main, [&](WindowHandle w, uint32_t m, uintptr_t wp, intptr_t) -> std::optional<intptr_t> {
    if (m != WM_ACTIVATE) return std::nullopt;
    if (LoWord(wp) == WA_INACTIVE) {
      saved = windows.Focus();
    } else {
      windows.SetFocus(saved ? saved : w);
    }
    return 0;
  });
  windows.SetFocus(e2);
  Idle();
  driver.StartLog();
  driver.SetDisplayFocus(false);
  EXPECT_EQ(Log({WM_NCACTIVATE, WM_ACTIVATE, WM_KILLFOCUS, WM_SETFOCUS}),
            "main WM_NCACTIVATE(0)\nmain WM_ACTIVATE(WA_INACTIVE, 0)\ne2 WM_KILLFOCUS(0)\n");
  EXPECT_EQ(windows.Focus(), 0u);
  EXPECT_EQ(windows.ActiveWindow(), 0u);
  EXPECT_EQ(windows.ForegroundWindow(), 0u);
  driver.SetDisplayFocus(true);
  EXPECT_EQ(windows.ActiveWindow(), main);
  EXPECT_EQ(windows.Focus(), e2);
  (void)e1;
}

}  // namespace
}  // namespace bh::platform::test
