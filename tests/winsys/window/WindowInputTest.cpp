// Keyboard and mouse input: translation of keys into characters, the focus
// and tab order, presses in inactive windows, double clicks, capture, the
// wheel, disabled and transparent windows, and modal windows.
#include "tests/winsys/window/WindowFixture.h"

namespace bh::platform::test {
namespace {

class WindowInputTest : public WindowFixture {
 protected:
  const std::vector<uint32_t> keyMessages{WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR};
  const std::vector<uint32_t> buttonMessages{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
};

TEST_F(WindowInputTest, KeysTranslateIntoCharacters) {
  const WindowHandle w = Top("w", RECT{0, 0, 400, 300}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  Idle();
  ASSERT_EQ(windows.Focus(), w);
  using D = HeadlessDriver;
  struct KeyCase {
    const char* what;
    std::function<void(HeadlessDriver&)> press;
    const char* expected;
  };
  const KeyCase cases[] = {
      {"a letter", [](D& d) { d.Type(u"a"); }, "w WM_KEYDOWN(0x41)\nw WM_CHAR(0x61)\nw WM_KEYUP(0x41)\n"},
      {"a capital", [](D& d) { d.Type(u"A"); },
       "w WM_KEYDOWN(0x10)\nw WM_KEYDOWN(0x41)\nw WM_CHAR(0x41)\nw WM_KEYUP(0x41)\nw WM_KEYUP(0x10)\n"},
      {"a letter without text", [](D& d) { d.Key('Q'); }, "w WM_KEYDOWN(0x51)\nw WM_CHAR(0x71)\nw WM_KEYUP(0x51)\n"},
      {"text beyond the keyboard", [](D& d) { d.Type(u"\u00E9"); },
       "w WM_KEYDOWN(0xE7)\nw WM_CHAR(0xE9)\nw WM_KEYUP(0xE7)\n"},
      {"Ctrl+Backspace", [](D& d) { d.Key(VK_BACK, D::kControl); },
       "w WM_KEYDOWN(0x11)\nw WM_KEYDOWN(0x8)\nw WM_CHAR(0x7F)\nw WM_KEYUP(0x8)\nw WM_KEYUP(0x11)\n"},
      {"Backspace", [](D& d) { d.Key(VK_BACK); }, "w WM_KEYDOWN(0x8)\nw WM_CHAR(0x8)\nw WM_KEYUP(0x8)\n"},
      {"Enter", [](D& d) { d.Key(VK_RETURN); }, "w WM_KEYDOWN(0xD)\nw WM_CHAR(0xD)\nw WM_KEYUP(0xD)\n"},
      {"Ctrl+Enter", [](D& d) { d.Key(VK_RETURN, D::kControl); },
       "w WM_KEYDOWN(0x11)\nw WM_KEYDOWN(0xD)\nw WM_CHAR(0xA)\nw WM_KEYUP(0xD)\nw WM_KEYUP(0x11)\n"},
      {"Escape", [](D& d) { d.Key(VK_ESCAPE); }, "w WM_KEYDOWN(0x1B)\nw WM_CHAR(0x1B)\nw WM_KEYUP(0x1B)\n"},
      {"Tab", [](D& d) { d.Key(VK_TAB); }, "w WM_KEYDOWN(0x9)\nw WM_CHAR(0x9)\nw WM_KEYUP(0x9)\n"},
      {"Ctrl+C", [](D& d) { d.Key('C', D::kControl); },
       "w WM_KEYDOWN(0x11)\nw WM_KEYDOWN(0x43)\nw WM_CHAR(0x3)\nw WM_KEYUP(0x43)\nw WM_KEYUP(0x11)\n"},
      {"Alt+F", [](D& d) { d.Key('F', D::kAlt); },
       "w WM_SYSKEYDOWN(0x12)\nw WM_SYSKEYDOWN(0x46)\nw WM_SYSCHAR(0x66)\nw WM_SYSKEYUP(0x46)\nw WM_SYSKEYUP(0x12)\n"},
      {"an arrow makes no character", [](D& d) { d.Key(VK_LEFT); }, "w WM_KEYDOWN(0x25)\nw WM_KEYUP(0x25)\n"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    driver.StartLog();
    c.press(driver);
    Idle();
    EXPECT_EQ(Log(keyMessages), c.expected);
  }
}

TEST_F(WindowInputTest, KeyParametersAndKeyStateDescribeTheMessageTaken) {
  const WindowHandle w = Top("w", RECT{0, 0, 400, 300}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  Idle();
  std::vector<std::pair<uint32_t, intptr_t>> seen;
  bool shiftDownInNestedSend = false;
  On(w, [&](WindowHandle, uint32_t m, uintptr_t, intptr_t l) -> std::optional<intptr_t> {
    if (m == WM_KEYDOWN || m == WM_KEYUP) seen.emplace_back(m, l);
    if (m == WM_KEYDOWN) windows.Send(w, WM_USER, 0, 0);
    if (m == WM_USER) shiftDownInNestedSend = windows.KeyState(VK_SHIFT) < 0;
    return std::nullopt;
  });
  driver.KeyDown(VK_SHIFT);
  driver.KeyDown(VK_SHIFT, true);
  driver.KeyUp(VK_SHIFT);
  Idle();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[0].second & (1 << 30));
  EXPECT_TRUE(seen[1].second & (1 << 30)) << "auto-repeat";
  EXPECT_TRUE(uint32_t(seen[2].second) & (1u << 31)) << "key up";
  EXPECT_TRUE(shiftDownInNestedSend);
  EXPECT_GE(windows.KeyState(VK_SHIFT), 0);
  // A key sent by the program leaves the key state alone.
  windows.Send(w, WM_KEYDOWN, VK_CONTROL, 0);
  EXPECT_GE(windows.KeyState(VK_CONTROL), 0);
}

TEST_F(WindowInputTest, AltF4ClosesTheTopLevelWindow) {
  const WindowHandle main = Top("main", RECT{0, 0, 400, 300}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  const WindowHandle e = Child("e", main, RECT{10, 10, 100, 40});
  windows.SetFocus(e);
  Idle();
  driver.StartLog();
  driver.Key(VK_F4, HeadlessDriver::kAlt);
  Idle();
  EXPECT_EQ(Log({WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}),
            "e WM_SYSKEYDOWN(0x12)\ne WM_SYSKEYDOWN(0x73)\nmain WM_SYSCOMMAND\nmain WM_CLOSE\nmain WM_DESTROY\n"
            "e WM_DESTROY\n");
  EXPECT_FALSE(windows.IsWindow(main));
}

TEST_F(WindowInputTest, CharacterGoesToTheKeyDownsWindowAfterTheFocusMoved) {
  const WindowHandle main = Top("main", RECT{0, 0, 400, 300}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  const WindowHandle e1 = Child("e1", main, RECT{10, 10, 100, 40}, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
  const WindowHandle e2 = Child("e2", main, RECT{10, 50, 100, 80}, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
  windows.SetFocus(e1);
  Idle();
  On(e1, [&](WindowHandle, uint32_t m, uintptr_t w, intptr_t) -> std::optional<intptr_t> {
    if (m == WM_KEYDOWN && w == VK_TAB) windows.SetFocus(windows.Related(e1, GW_HWNDNEXT));
    return std::nullopt;
  });
  driver.StartLog();
  driver.Key(VK_TAB);
  Idle();
  EXPECT_EQ(Log({WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SETFOCUS, WM_KILLFOCUS}),
            "e1 WM_KEYDOWN(0x9)\ne1 WM_KILLFOCUS(e2)\ne2 WM_SETFOCUS(e1)\ne1 WM_CHAR(0x9)\ne2 WM_KEYUP(0x9)\n");
  EXPECT_EQ(windows.Focus(), e2);
}

TEST_F(WindowInputTest, TabOrderFollowsCreationAndZOrder) {
  const WindowHandle main = Top("main", RECT{0, 0, 400, 300}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  const WindowHandle e1 = Child("e1", main, RECT{10, 10, 100, 40});
  const WindowHandle e2 = Child("e2", main, RECT{10, 50, 100, 80}, WS_CHILD | WS_VISIBLE | WS_DISABLED);
  const WindowHandle e3 = Child("e3", main, RECT{10, 90, 100, 120});
  EXPECT_EQ(windows.Related(main, GW_CHILD), e1);
  EXPECT_EQ(windows.Related(e1, GW_HWNDNEXT), e2);
  EXPECT_EQ(windows.Related(e2, GW_HWNDNEXT), e3);
  EXPECT_EQ(windows.Related(e3, GW_HWNDNEXT), 0u);
  EXPECT_EQ(windows.Related(e3, GW_HWNDPREV), e2);
  EXPECT_EQ(windows.Related(e2, GW_HWNDLAST), e3);
  // A disabled window takes no focus.
  windows.SetFocus(e1);
  EXPECT_EQ(windows.SetFocus(e2), 0u);
  EXPECT_EQ(windows.Focus(), e1);
  // Disabling the focus window takes the focus away.
  windows.EnableWindow(e2, true);
  windows.SetFocus(e2);
  driver.StartLog();
  EXPECT_FALSE(windows.EnableWindow(e2, false));
  EXPECT_EQ(Log({WM_KILLFOCUS, WM_ENABLE}), "e2 WM_KILLFOCUS(0)\ne2 WM_ENABLE(0)\n");
  EXPECT_EQ(windows.Focus(), 0u);
  // Moving a child to the top of the z-order makes it the first.
  windows.SetPosition(e3, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(windows.Related(main, GW_CHILD), e3);
  windows.SetPosition(e3, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(windows.Related(main, GW_CHILD), e1);
  EXPECT_EQ(windows.Related(e1, GW_HWNDLAST), e3);
}

TEST_F(WindowInputTest, PressInAnInactiveWindow) {
  const WindowHandle a = Top("A", RECT{0, 0, 400, 300}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  const WindowHandle b = Top("B", RECT{500, 0, 900, 300}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  Child("b1", b, RECT{10, 10, 110, 60});
  windows.SetActiveWindow(a);
  driver.MovePointer(500 + 4 + 15, 27 + 15);
  Idle();
  driver.StartLog();
  driver.Press();
  Idle();
  EXPECT_EQ(Log({WM_MOUSEACTIVATE, WM_NCACTIVATE, WM_ACTIVATE, WM_KILLFOCUS, WM_SETFOCUS, WM_SETCURSOR,
                 WM_LBUTTONDOWN}),
            "b1 WM_MOUSEACTIVATE\nB WM_MOUSEACTIVATE\nA WM_NCACTIVATE(0)\nA WM_ACTIVATE(WA_INACTIVE, B)\n"
            "B WM_NCACTIVATE(1)\nB WM_ACTIVATE(WA_CLICKACTIVE, A)\nA WM_KILLFOCUS(B)\nB WM_SETFOCUS(A)\n"
            "b1 WM_SETCURSOR\nB WM_SETCURSOR\nb1 WM_LBUTTONDOWN(5,5)\n");
  EXPECT_EQ(windows.Cursor(), IDC_ARROW);
  driver.Release();
  Idle();

  // A press in a child of the active window asks it too, and an answer
  // that eats the click keeps the button message away.
  const WindowHandle b2 = Child("b2", b, RECT{200, 10, 300, 60});
  On(b2, [](WindowHandle, uint32_t m, uintptr_t, intptr_t) -> std::optional<intptr_t> {
    if (m == WM_MOUSEACTIVATE) return MA_NOACTIVATEANDEAT;
    return std::nullopt;
  });
  driver.StartLog();
  driver.Click(500 + 4 + 210, 27 + 15);
  Idle();
  EXPECT_EQ(Log({WM_MOUSEACTIVATE, WM_LBUTTONDOWN, WM_LBUTTONUP}), "b2 WM_MOUSEACTIVATE\nb2 WM_LBUTTONUP(10,5)\n");

  // A window that takes no activation gets its click and leaves the
  // active window as it is.
  const WindowHandle tip = Top("tip", RECT{1000, 500, 1100, 530}, WS_POPUP, 0, u"Frame", WS_EX_NOACTIVATE);
  windows.ShowWindow(tip, SW_SHOWNA);
  driver.StartLog();
  driver.Click(1010, 510);
  Idle();
  EXPECT_EQ(windows.ActiveWindow(), b);
  EXPECT_EQ(Log({WM_MOUSEACTIVATE, WM_LBUTTONDOWN}), "tip WM_MOUSEACTIVATE\ntip WM_LBUTTONDOWN(10,10)\n");
}

TEST_F(WindowInputTest, DoubleClicks) {
  struct ClickCase {
    const char* what;
    const char16_t* windowClass;
    uint32_t gapMs;
    int32_t moveX;
    const char* expected;
  };
  const ClickCase cases[] = {
      {"with CS_DBLCLKS", u"DblFrame", 100, 0,
       "w WM_LBUTTONDOWN(10,10)\nw WM_LBUTTONUP(10,10)\nw WM_LBUTTONDBLCLK(10,10)\nw WM_LBUTTONUP(10,10)\n"},
      {"without CS_DBLCLKS", u"Frame", 100, 0,
       "w WM_LBUTTONDOWN(10,10)\nw WM_LBUTTONUP(10,10)\nw WM_LBUTTONDOWN(10,10)\nw WM_LBUTTONUP(10,10)\n"},
      {"too slow", u"DblFrame", 501, 0,
       "w WM_LBUTTONDOWN(10,10)\nw WM_LBUTTONUP(10,10)\nw WM_LBUTTONDOWN(10,10)\nw WM_LBUTTONUP(10,10)\n"},
      {"just in time, 2 px off", u"DblFrame", 500, 2,
       "w WM_LBUTTONDOWN(10,10)\nw WM_LBUTTONUP(10,10)\nw WM_LBUTTONDBLCLK(12,10)\nw WM_LBUTTONUP(12,10)\n"},
      {"too far", u"DblFrame", 100, 3,
       "w WM_LBUTTONDOWN(10,10)\nw WM_LBUTTONUP(10,10)\nw WM_LBUTTONDOWN(13,10)\nw WM_LBUTTONUP(13,10)\n"},
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowHandle w =
        Top("w", RECT{0, 0, 400, 300}, WS_POPUP | WS_VISIBLE, 0, c.windowClass);
    Idle();
    driver.StartLog();
    driver.Click(10, 10);
    Idle();
    driver.Advance(c.gapMs);
    driver.Click(10 + c.moveX, 10);
    Idle();
    EXPECT_EQ(Log(buttonMessages), c.expected);
    windows.DestroyWindow(w);
    driver.Advance(1000);
  }
}

TEST_F(WindowInputTest, CaptureFollowsThePointerOutsideTheWindow) {
  const WindowHandle main = Top("main", RECT{100, 100, 500, 400}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  const WindowHandle c = Child("c", main, RECT{10, 10, 110, 60});
  const WindowHandle other = Top("other", RECT{600, 100, 900, 400}, WS_POPUP | WS_VISIBLE);
  windows.SetActiveWindow(main);
  On(c, [&](WindowHandle w, uint32_t m, uintptr_t, intptr_t) -> std::optional<intptr_t> {
    if (m == WM_LBUTTONDOWN) windows.SetCapture(w);
    if (m == WM_LBUTTONUP) windows.ReleaseCapture();
    return std::nullopt;
  });
  const int32_t cx = 100 + 4 + 10;
  const int32_t cy = 100 + 27 + 10;
  driver.MovePointer(cx + 5, cy + 5);
  driver.Press();
  Idle();
  EXPECT_EQ(windows.Capture(), c);
  driver.StartLog();
  driver.MovePointer(50, 60);
  driver.MovePointer(700, 200);
  driver.Release();
  Idle();
  EXPECT_EQ(Log({WM_MOUSEMOVE, WM_LBUTTONUP, WM_SETCURSOR, WM_CAPTURECHANGED}),
            "c WM_MOUSEMOVE(-64,-77)\nc WM_MOUSEMOVE(586,63)\nc WM_LBUTTONUP(586,63)\nc WM_CAPTURECHANGED(0)\n");
  EXPECT_EQ(windows.Capture(), 0u);

  // Taking the capture tells the one that had it.
  windows.SetCapture(c);
  driver.StartLog();
  EXPECT_EQ(windows.SetCapture(other), c);
  EXPECT_EQ(Log({WM_CAPTURECHANGED}), "c WM_CAPTURECHANGED(other)\n");
}

TEST_F(WindowInputTest, LeavingATrackedWindowPostsOneMouseLeave) {
  const WindowHandle main = Top("main", RECT{0, 0, 400, 300}, WS_POPUP | WS_VISIBLE);
  const WindowHandle button = Child("button", main, RECT{10, 10, 110, 60});
  driver.MovePointer(20, 20);
  Idle();
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, button, 0};
  ASSERT_TRUE(windows.TrackMouse(track));
  driver.StartLog();
  driver.MovePointer(50, 40);
  driver.MovePointer(200, 200);
  driver.MovePointer(20, 20);
  Idle();
  EXPECT_EQ(Log({WM_MOUSELEAVE}), "button WM_MOUSELEAVE\n");
  // Cancelled, nothing comes; asked for while outside, it comes at once.
  windows.TrackMouse(track);
  track.dwFlags = TME_LEAVE | TME_CANCEL;
  windows.TrackMouse(track);
  driver.StartLog();
  driver.MovePointer(200, 200);
  Idle();
  track.dwFlags = TME_LEAVE;
  windows.TrackMouse(track);
  Idle();
  EXPECT_EQ(Log({WM_MOUSELEAVE}), "button WM_MOUSELEAVE\n");
}

TEST_F(WindowInputTest, TheWheelGoesToTheWindowUnderThePointer) {
  const WindowHandle main = Top("main", RECT{0, 0, 400, 300}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  const WindowHandle list = Child("list", main, RECT{10, 10, 110, 110});
  const WindowHandle edit = Child("edit", main, RECT{200, 10, 300, 40});
  windows.SetFocus(edit);
  Idle();
  driver.StartLog();
  driver.Wheel(4 + 50, 27 + 50, -1);
  Idle();
  // Unhandled by the list, it reaches the parent, in screen coordinates.
  EXPECT_EQ(Log({WM_MOUSEWHEEL}), "list WM_MOUSEWHEEL(-120, 54,77)\nmain WM_MOUSEWHEEL(-120, 54,77)\n");

  // Under capture it goes to the capture window wherever the pointer is.
  windows.SetCapture(edit);
  driver.StartLog();
  driver.Wheel(4 + 50, 27 + 50, 2);
  Idle();
  EXPECT_EQ(Log({WM_MOUSEWHEEL}), "edit WM_MOUSEWHEEL(240, 54,77)\nmain WM_MOUSEWHEEL(240, 54,77)\n");
  (void)list;
}

TEST_F(WindowInputTest, DisabledHiddenAndTransparentChildrenLeaveInputToTheParent) {
  const WindowHandle main = Top("main", RECT{0, 0, 400, 300}, WS_POPUP | WS_VISIBLE);
  Child("disabled", main, RECT{0, 0, 50, 50}, WS_CHILD | WS_VISIBLE | WS_DISABLED);
  Child("hidden", main, RECT{50, 0, 100, 50}, WS_CHILD);
  Child("label", main, RECT{100, 0, 150, 50}, WS_CHILD | WS_VISIBLE, 0, u"Static");
  Child("link", main, RECT{150, 0, 200, 50}, WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0, u"Static");
  Child("glass", main, RECT{200, 0, 250, 50}, WS_CHILD | WS_VISIBLE, 0, u"Child", WS_EX_TRANSPARENT);
  Idle();
  driver.StartLog();
  for (int32_t x : {10, 60, 110, 160, 210}) driver.Click(x, 10);
  Idle();
  EXPECT_EQ(Log({WM_LBUTTONDOWN}),
            "main WM_LBUTTONDOWN(10,10)\nmain WM_LBUTTONDOWN(60,10)\nmain WM_LBUTTONDOWN(110,10)\n"
            "link WM_LBUTTONDOWN(10,10)\nmain WM_LBUTTONDOWN(210,10)\n");
  EXPECT_EQ(windows.WindowFromPoint(POINT{160, 10}), Named("link"));
  EXPECT_EQ(windows.WindowFromPoint(POINT{110, 10}), main);
}

TEST_F(WindowInputTest, TwoModalWindowsKeepTheOwnerDisabledUntilBothClose) {
  const WindowHandle owner = Top("owner", RECT{0, 0, 800, 600}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  Idle();
  const uint32_t kStep = WM_USER + 1;
  const uint32_t kClose = WM_USER + 2;
  WindowHandle first = 0;
  WindowHandle second = 0;
  bool firstDone = false;
  bool secondDone = false;
  std::vector<std::string> notes;
  auto state = [&] { return std::string(windows.IsEnabled(owner) ? "enabled" : "disabled"); };
  int idleRounds = 0;
  const auto watchdog = queue.AddIdleHook([&] {
    // Every step posts the next one, so the loop only idles after a
    // click; too many idle rounds means the test lost its way.
    if (++idleRounds > 20) windows.PostQuit(99);
    if (second && !secondDone) windows.Post(second, kClose, 0, 0);
  });
  auto modalProcedure = [&](WindowHandle w, uint32_t m, uintptr_t, intptr_t) -> std::optional<intptr_t> {
    if (m == kStep && w == first) {
      second = Top("second", RECT{200, 200, 400, 300}, WS_POPUP | WS_CAPTION | WS_VISIBLE, owner);
      On(second, [&](WindowHandle, uint32_t m2, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (m2 == kClose) {
          notes.push_back("second closing: owner " + state());
          secondDone = true;
        }
        return std::nullopt;
      });
      // A click on the disabled owner reaches no one but raises a modal window.
      driver.Click(700, 500);
      windows.RunModal(owner, [&] { return secondDone; });
      notes.push_back("second closed: owner " + state());
      windows.DestroyWindow(second);
      windows.Post(first, kClose, 0, 0);
    }
    if (m == kClose && w == first) firstDone = true;
    return std::nullopt;
  };
  first = Top("first", RECT{100, 100, 300, 200}, WS_POPUP | WS_CAPTION | WS_VISIBLE, owner);
  On(first, modalProcedure);
  windows.Post(first, kStep, 0, 0);
  driver.StartLog();
  EXPECT_TRUE(windows.RunModal(owner, [&] { return firstDone; }));
  notes.push_back("first closed: owner " + state());
  queue.RemoveIdleHook(watchdog);
  EXPECT_EQ(notes, (std::vector<std::string>{"second closing: owner disabled", "second closed: owner disabled",
                                             "first closed: owner enabled"}));
  EXPECT_EQ(Log({WM_LBUTTONDOWN, WM_ENABLE}), "owner WM_ENABLE(0)\nowner WM_ENABLE(1)\n");
  EXPECT_FALSE(driver.QuitSeen());
}

TEST_F(WindowInputTest, AClickOnADisabledOwnerRaisesItsModalWindow) {
  const WindowHandle owner = Top("owner", RECT{0, 0, 800, 600}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  const WindowHandle modal = Top("modal", RECT{100, 100, 300, 200}, WS_POPUP | WS_CAPTION | WS_VISIBLE, owner);
  const WindowHandle other = Top("other", RECT{1000, 0, 1200, 200}, WS_POPUP | WS_VISIBLE);
  windows.EnableWindow(owner, false);
  windows.SetActiveWindow(other);
  Idle();
  driver.StartLog();
  driver.Click(700, 500);
  driver.Key('X');
  Idle();
  EXPECT_EQ(windows.ActiveWindow(), modal);
  EXPECT_EQ(windows.TopLevelWindows().front(), modal);
  EXPECT_EQ(Log({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEACTIVATE, WM_KEYDOWN}), "modal WM_KEYDOWN(0x58)\n");
}

}  // namespace
}  // namespace bh::platform::test

namespace bh::platform::test {
namespace {

class WindowContextMenuTest : public WindowFixture {};

TEST_F(WindowContextMenuTest, AnUnhandledRightClickAsksTheParentsForAContextMenu) {
  const WindowHandle main = Top("main", RECT{0, 0, 400, 300}, WS_POPUP | WS_VISIBLE);
  Child("c", main, RECT{10, 10, 110, 60});
  Idle();
  driver.StartLog();
  driver.Click(20, 30, VK_RBUTTON);
  Idle();
  EXPECT_EQ(Log({WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU}),
            "c WM_RBUTTONDOWN(10,20)\nc WM_RBUTTONUP(10,20)\nc WM_CONTEXTMENU(20,30)\nmain WM_CONTEXTMENU(20,30)\n");
  ASSERT_GE(driver.Log().size(), 1u);
  const auto& last = driver.Log().back();
  EXPECT_EQ(last.wParam, main) << "the parent is told which window asked";
}

}  // namespace
}  // namespace bh::platform::test
