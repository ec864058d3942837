// Classes, handles, procedures and subclassing, messages, timers, frames,
// geometry, placement and monitors.
#include <thread>

#include "tests/winsys/window/WindowFixture.h"

namespace bh::platform::test {
namespace {

class WindowTreeTest : public WindowFixture {};

std::string* chainTrace = nullptr;
intptr_t chainA = 0;
intptr_t chainB = 0;
intptr_t chainC = 0;

intptr_t ProcedureA(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == WM_USER) *chainTrace += "A";
  return WindowSystem::Current()->CallProcedure(chainA, w, m, wp, lp);
}

intptr_t ProcedureB(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == WM_USER) *chainTrace += "B";
  return WindowSystem::Current()->CallProcedure(chainB, w, m, wp, lp);
}

intptr_t ProcedureC(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == WM_USER) *chainTrace += "C";
  return WindowSystem::Current()->CallProcedure(chainC, w, m, wp, lp);
}

TEST_F(WindowTreeTest, ClassesAndHandles) {
  WNDCLASSEXW again;
  again.lpfnWndProc = &WindowFixture::Procedure;
  again.lpszClassName = u"FRAME";
  EXPECT_EQ(windows.RegisterWindowClass(again), 0) << "names compare without case";

  std::vector<WindowHandle> made;
  for (int i = 0; i < 4; ++i) made.push_back(Top("w" + std::to_string(i), RECT{0, 0, 100, 100}, WS_POPUP, 0, u"fRaMe"));
  for (WindowHandle h : made) {
    EXPECT_GE(h, 0x10000u);
    EXPECT_EQ(h % 2, 0u);
  }
  EXPECT_EQ(windows.ClassName(made[0]), u"Frame");
  windows.DestroyWindow(made[0]);
  // A stale handle names nothing and every call on it fails cleanly.
  EXPECT_FALSE(windows.IsWindow(made[0]));
  EXPECT_EQ(windows.Send(made[0], WM_USER, 0, 0), 0);
  EXPECT_FALSE(windows.Post(made[0], WM_USER, 0, 0));
  EXPECT_EQ(windows.SetLong(made[0], GWLP_USERDATA, 5), 0);
  EXPECT_FALSE(windows.ShowWindow(made[0], SW_SHOW));
  EXPECT_EQ(windows.WindowRect(made[0]), RECT{});
  const WindowHandle next = Top("next", RECT{0, 0, 100, 100}, WS_POPUP);
  EXPECT_NE(next, made[0]);
  EXPECT_EQ(windows.CreateWindow(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 1, 1, 0, 0, nullptr), 0u);
  EXPECT_EQ(windows.CreateWindow(0, u"Child", u"", WS_CHILD, 0, 0, 1, 1, made[0], 0, nullptr), 0u)
      << "a child needs a living parent";

  // The same name gives the same registered message, from 0xC000 up.
  const uint32_t created = windows.RegisterMessage(u"TaskbarCreated");
  EXPECT_GE(created, 0xC000u);
  EXPECT_EQ(windows.RegisterMessage(u"taskbarcreated"), created);
  EXPECT_NE(windows.RegisterMessage(u"Other"), created);
}

TEST_F(WindowTreeTest, MessageOnlyWindowsTakeMessagesButNeverShow) {
  const WindowHandle hidden = windows.CreateWindow(0, u"Frame", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100,
                                                   100, HWND_MESSAGE, 0, nullptr);
  ASSERT_NE(hidden, 0u);
  driver.Name(hidden, "hidden");
  EXPECT_TRUE(windows.TopLevelWindows().empty());
  EXPECT_FALSE(windows.IsVisible(hidden));
  EXPECT_EQ(windows.WindowFromPoint(POINT{10, 10}), 0u);
  driver.StartLog();
  windows.Post(hidden, WM_USER, 0, 0);
  Idle();
  EXPECT_EQ(Log({WM_USER, WM_PAINT}), "hidden 0x400\n");
  EXPECT_EQ(driver.DumpTree(), "cursor=0\n");
}

TEST_F(WindowTreeTest, TreeDumpShowsStateFocusAndCapture) {
  const WindowHandle main = Top("main", RECT{0, 0, 400, 300}, WS_POPUP | WS_VISIBLE);
  const WindowHandle c = Child("c", main, RECT{10, 10, 110, 60}, WS_CHILD | WS_VISIBLE, 7);
  windows.SetFocus(c);
  windows.SetCapture(c);
  EXPECT_EQ(driver.DumpTree(),
            "main \"Frame\" id=0 window=(0,0,400,300) client=400x300 style=0x90000000 visible active\n"
            "  c \"Child\" id=7 window=(10,10,110,60) client=100x50 style=0x50000000 visible focus capture\n"
            "cursor=0\n");
}

TEST_F(WindowTreeTest, CreationCanBeRefusedAndDestructionInsideAProcedureIsSafe) {
  everyWindow = [](WindowHandle, uint32_t m, uintptr_t, intptr_t) -> std::optional<intptr_t> {
    if (m == WM_CREATE) return -1;
    return std::nullopt;
  };
  driver.StartLog();
  EXPECT_EQ(Top("refused", RECT{0, 0, 100, 100}, WS_POPUP), 0u);
  EXPECT_EQ(Log({WM_CREATE, WM_DESTROY, WM_NCDESTROY}).find("WM_NCDESTROY") != std::string::npos, true);
  everyWindow = nullptr;

  const WindowHandle w = Top("w", RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
  windows.SetLong(w, GWLP_USERDATA, 42);
  intptr_t afterwards = -1;
  On(w, [&](WindowHandle h, uint32_t m, uintptr_t, intptr_t) -> std::optional<intptr_t> {
    if (m != WM_LBUTTONDOWN) return std::nullopt;
    windows.DestroyWindow(h);
    afterwards = windows.GetLong(h, GWLP_USERDATA);
    windows.Invalidate(h, nullptr, true);
    windows.SetFocus(h);
    return 0;
  });
  driver.Click(10, 10);
  Idle();
  EXPECT_EQ(afterwards, 0);
  EXPECT_FALSE(windows.IsWindow(w));
}

TEST_F(WindowTreeTest, SubclassingChainsAndRestores) {
  std::string trace;
  chainTrace = &trace;
  const WindowHandle w = Top("w", RECT{0, 0, 100, 100}, WS_POPUP);
  On(w, [&](WindowHandle, uint32_t m, uintptr_t, intptr_t) -> std::optional<intptr_t> {
    if (m == WM_USER) trace += "W";
    return std::nullopt;
  });
  const intptr_t original = windows.GetLong(w, GWLP_WNDPROC);
  chainA = windows.SetLong(w, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&ProcedureA));
  chainB = windows.SetLong(w, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&ProcedureB));
  EXPECT_EQ(chainA, original);
  EXPECT_EQ(chainB, reinterpret_cast<intptr_t>(&ProcedureA));
  windows.Send(w, WM_USER, 0, 0);
  EXPECT_EQ(trace, "BAW");

  // A hook in front sees messages first; removed while a later procedure
  // covers it, it stays in that procedure's chain as a pass-through.
  std::string hooked;
  const intptr_t hook = windows.AddProcedureHook(
      w, [&](WindowHandle h, uint32_t m, uintptr_t wp, intptr_t lp, intptr_t next) {
        if (m == WM_USER) hooked += "H";
        return windows.CallProcedure(next, h, m, wp, lp);
      });
  trace.clear();
  windows.Send(w, WM_USER, 0, 0);
  EXPECT_EQ(hooked + trace, "HBAW");
  chainC = windows.SetLong(w, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&ProcedureC));
  EXPECT_EQ(chainC, hook);
  windows.RemoveProcedureHook(w, hook);
  trace.clear();
  hooked.clear();
  windows.Send(w, WM_USER, 0, 0);
  EXPECT_EQ(hooked, "");
  EXPECT_EQ(trace, "CBAW") << "the removed hook passes on to what it covered";
  // Removed while in front, a hook leaves the slot to what it covered.
  const intptr_t front = windows.AddProcedureHook(
      w, [&](WindowHandle h, uint32_t m, uintptr_t wp, intptr_t lp, intptr_t next) {
        return windows.CallProcedure(next, h, m, wp, lp);
      });
  windows.RemoveProcedureHook(w, front);
  EXPECT_EQ(windows.GetLong(w, GWLP_WNDPROC), reinterpret_cast<intptr_t>(&ProcedureC));

  // Two hooks removed in either order leave the slot as it was.
  for (bool firstOutFirst : {true, false}) {
    SCOPED_TRACE(firstOutFirst ? "first added, first removed" : "last added, first removed");
    const intptr_t before = windows.GetLong(w, GWLP_WNDPROC);
    auto passOn = [&](WindowHandle h, uint32_t m, uintptr_t wp, intptr_t lp, intptr_t next) {
      return windows.CallProcedure(next, h, m, wp, lp);
    };
    const intptr_t h1 = windows.AddProcedureHook(w, passOn);
    const intptr_t h2 = windows.AddProcedureHook(w, passOn);
    windows.RemoveProcedureHook(w, firstOutFirst ? h1 : h2);
    trace.clear();
    windows.Send(w, WM_USER, 0, 0);
    EXPECT_EQ(trace, "CBAW");
    windows.RemoveProcedureHook(w, firstOutFirst ? h2 : h1);
    EXPECT_EQ(windows.GetLong(w, GWLP_WNDPROC), before);
  }

  // Restoring in reverse order brings back the original alone.
  windows.SetLong(w, GWLP_WNDPROC, original);
  trace.clear();
  windows.Send(w, WM_USER, 0, 0);
  EXPECT_EQ(trace, "W");
  chainTrace = nullptr;
}

TEST_F(WindowTreeTest, PostedMessagesCarryTheirTimeAndPosition) {
  const WindowHandle w = Top("w", RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
  Idle();
  driver.MovePointer(30, 40);
  Idle();
  const uint32_t postedAt = clock->ReadTickMilliseconds();
  windows.Post(w, WM_USER, 1, 2);
  driver.Advance(250);
  uint32_t seenTime = 0;
  POINT seenAt;
  On(w, [&](WindowHandle, uint32_t m, uintptr_t, intptr_t) -> std::optional<intptr_t> {
    if (m == WM_USER) {
      seenTime = windows.MessageTime();
      seenAt = windows.MessagePosition();
    }
    return std::nullopt;
  });
  Idle();
  EXPECT_EQ(seenTime, postedAt);
  EXPECT_EQ(seenAt, (POINT{30, 40}));

  // Posting from another thread reaches the window too.
  std::thread([&] { windows.Post(w, WM_USER + 7, 0, 0); }).join();
  driver.StartLog();
  Idle();
  EXPECT_EQ(Log({WM_USER + 7}), "w 0x407\n");
}

TEST_F(WindowTreeTest, Timers) {
  const WindowHandle w = Top("w", RECT{0, 0, 100, 100}, WS_POPUP);
  EXPECT_EQ(windows.SetTimer(w, 7, 5), 7u);
  driver.StartLog();
  driver.Advance(9);
  Idle();
  EXPECT_EQ(Log({WM_TIMER}), "") << "periods below 10 ms are raised to 10";
  driver.Advance(1);
  Idle();
  EXPECT_EQ(Log({WM_TIMER}), "w WM_TIMER(0x7)\n");
  driver.StartLog();
  driver.Advance(35);
  Idle();
  EXPECT_EQ(Log({WM_TIMER}), "w WM_TIMER(0x7)\n") << "one pending WM_TIMER, however late";
  // The same id replaces the timer.
  windows.SetTimer(w, 7, 100);
  driver.StartLog();
  driver.Advance(50);
  Idle();
  EXPECT_EQ(Log({WM_TIMER}), "");
  windows.DestroyWindow(w);
  EXPECT_FALSE(windows.KillTimer(w, 7)) << "destroying the window killed it";
}

TEST_F(WindowTreeTest, FramesShrinkTheClientArea) {
  const WindowHandle parent = Top("parent", RECT{0, 0, 800, 600}, WS_POPUP | WS_VISIBLE);
  struct FrameCase {
    uint32_t style;
    uint32_t exStyle;
    RECT client;
  };
  const FrameCase cases[] = {
      {WS_CHILD, 0, RECT{0, 0, 100, 50}},
      {WS_CHILD | WS_BORDER, 0, RECT{0, 0, 98, 48}},
      {WS_CHILD, WS_EX_CLIENTEDGE, RECT{0, 0, 96, 46}},
      {WS_CHILD, WS_EX_DLGMODALFRAME, RECT{0, 0, 94, 44}},
      {WS_CHILD | WS_VSCROLL, 0, RECT{0, 0, 83, 50}},
      {WS_CHILD | WS_VSCROLL | WS_HSCROLL | WS_BORDER, 0, RECT{0, 0, 81, 31}},
  };
  for (const FrameCase& c : cases) {
    const WindowHandle h = windows.CreateWindow(c.exStyle, u"Child", u"", c.style, 10, 20, 100, 50, parent, 0, nullptr);
    EXPECT_EQ(windows.ClientRect(h), c.client) << std::hex << c.style << " " << c.exStyle;
    EXPECT_EQ(windows.WindowRect(h), (RECT{10, 20, 110, 70}));
  }
  const WindowHandle framed = Top("framed", RECT{100, 100, 500, 400});
  EXPECT_EQ(windows.ClientRect(framed), (RECT{0, 0, 392, 269}));
  EXPECT_EQ(windows.ClientToScreen(framed, POINT{1, 2}), (POINT{105, 129}));
  EXPECT_EQ(windows.ScreenToClient(framed, POINT{0, 0}), (POINT{-104, -127}));
  EXPECT_EQ(windows.ClientRect(Top("popup", RECT{0, 0, 400, 300}, WS_POPUP | WS_BORDER)), (RECT{0, 0, 398, 298}));

  // A style change reaches the frame with SWP_FRAMECHANGED.
  const WindowHandle child = windows.CreateWindow(0, u"Child", u"", WS_CHILD, 0, 0, 100, 50, parent, 0, nullptr);
  driver.Name(child, "child");
  driver.StartLog();
  windows.SetLong(child, GWL_STYLE, WS_CHILD | WS_VSCROLL);
  EXPECT_EQ(windows.ClientRect(child), (RECT{0, 0, 100, 50}));
  windows.SetPosition(child, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  EXPECT_EQ(windows.ClientRect(child), (RECT{0, 0, 83, 50}));
  EXPECT_EQ(Log({WM_STYLECHANGING, WM_STYLECHANGED, WM_SIZE}),
            "child WM_STYLECHANGING\nchild WM_STYLECHANGED\nchild WM_SIZE(0, 83x50)\n");
}

TEST_F(WindowTreeTest, MinimumTrackSizeClampsResizableWindowsOnly) {
  everyWindow = [](WindowHandle, uint32_t m, uintptr_t, intptr_t l) -> std::optional<intptr_t> {
    if (m != WM_GETMINMAXINFO) return std::nullopt;
    reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = POINT{300, 200};
    return 0;
  };
  const WindowHandle resizable = Top("resizable", RECT{0, 0, 500, 400});
  const WindowHandle popup = Top("popup", RECT{0, 0, 500, 400}, WS_POPUP);
  windows.MoveWindow(resizable, 0, 0, 100, 100, true);
  windows.MoveWindow(popup, 0, 0, 100, 100, true);
  EXPECT_EQ(windows.WindowRect(resizable), (RECT{0, 0, 300, 200}));
  EXPECT_EQ(windows.WindowRect(popup), (RECT{0, 0, 100, 100}));
}

TEST_F(WindowTreeTest, PlacementKeepsTheNormalRectangleInWorkspaceCoordinates) {
  // A work area that starts 40 px down (a panel at the top).
  display.SetMonitors({MonitorArea{RECT{0, 0, 1920, 1080}, RECT{0, 40, 1920, 1080}, true}});
  const WindowHandle w = Top("w", RECT{100, 140, 500, 440}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  Idle();
  WINDOWPLACEMENT p;
  ASSERT_TRUE(windows.Placement(w, p));
  EXPECT_EQ(p.rcNormalPosition, (RECT{100, 100, 500, 400}));
  EXPECT_EQ(p.showCmd, uint32_t(SW_SHOWNORMAL));

  driver.StartLog();
  windows.ShowWindow(w, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(windows.IsZoomed(w));
  EXPECT_EQ(windows.WindowRect(w), (RECT{-4, 36, 1924, 1084}));
  EXPECT_EQ(Log({WM_SIZE}), "w WM_SIZE(2, 1920x1017)\n");
  windows.ShowWindow(w, SW_MINIMIZE);
  EXPECT_TRUE(windows.IsIconic(w));
  EXPECT_FALSE(windows.IsZoomed(w));
  ASSERT_TRUE(windows.Placement(w, p));
  EXPECT_EQ(p.showCmd, uint32_t(SW_SHOWMINIMIZED));
  EXPECT_EQ(p.flags, WPF_RESTORETOMAXIMIZED);
  EXPECT_EQ(p.rcNormalPosition, (RECT{100, 100, 500, 400}));
  windows.ShowWindow(w, SW_RESTORE);
  EXPECT_TRUE(windows.IsZoomed(w)) << "restored to maximized";
  windows.ShowWindow(w, SW_RESTORE);
  EXPECT_EQ(windows.WindowRect(w), (RECT{100, 140, 500, 440}));
  EXPECT_EQ(Log({WM_SIZE}), "w WM_SIZE(2, 1920x1017)\nw WM_SIZE(1, 0x0)\nw WM_SIZE(2, 1920x1017)\n"
                            "w WM_SIZE(0, 392x269)\n");

  // Setting a placement moves the normal window there.
  p.rcNormalPosition = RECT{0, 0, 300, 200};
  p.showCmd = SW_SHOWNORMAL;
  p.flags = 0;
  ASSERT_TRUE(windows.SetPlacement(w, p));
  EXPECT_EQ(windows.WindowRect(w), (RECT{0, 40, 300, 240}));
}

TEST_F(WindowTreeTest, Monitors) {
  display.SetMonitors({MonitorArea{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true},
                       MonitorArea{RECT{1920, 0, 3200, 1024}, RECT{1920, 0, 3200, 1000}, false}});
  const std::vector<MonitorHandle> all = windows.Monitors();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(windows.MonitorFromPoint(POINT{2000, 10}, MONITOR_DEFAULTTONULL), all[1]);
  EXPECT_EQ(windows.MonitorFromPoint(POINT{5000, 10}, MONITOR_DEFAULTTONULL), 0u);
  EXPECT_EQ(windows.MonitorFromPoint(POINT{5000, 10}, MONITOR_DEFAULTTONEAREST), all[1]);
  EXPECT_EQ(windows.MonitorFromPoint(POINT{5000, 10}, MONITOR_DEFAULTTOPRIMARY), all[0]);
  const WindowHandle w = Top("w", RECT{1800, 100, 2300, 400}, WS_POPUP);
  EXPECT_EQ(windows.MonitorFromWindow(w, MONITOR_DEFAULTTONULL), all[1]) << "the larger share";
  MONITORINFO info;
  ASSERT_TRUE(windows.MonitorInfo(all[1], info));
  EXPECT_EQ(info.rcWork, (RECT{1920, 0, 3200, 1000}));
  EXPECT_EQ(info.dwFlags, 0u);
  EXPECT_EQ(windows.SystemMetric(SM_CMONITORS), 2);
  EXPECT_EQ(windows.SystemMetric(SM_CXVIRTUALSCREEN), 3200);
  RECT work;
  ASSERT_TRUE(windows.SystemParameter(SPI_GETWORKAREA, 0, &work));
  EXPECT_EQ(work, (RECT{0, 0, 1920, 1040}));

  // The primary monitor need not hold the origin.
  display.SetMonitors({MonitorArea{RECT{-1280, 0, 0, 1024}, RECT{-1280, 0, 0, 1000}, false},
                       MonitorArea{RECT{0, 0, 1920, 1080}, RECT{0, 30, 1920, 1080}, true}});
  ASSERT_TRUE(windows.SystemParameter(SPI_GETWORKAREA, 0, &work));
  EXPECT_EQ(work, (RECT{0, 30, 1920, 1080}));
  const WindowHandle placed = Top("placed", RECT{-1000, 100, -500, 400}, WS_POPUP);
  WINDOWPLACEMENT p;
  ASSERT_TRUE(windows.Placement(placed, p));
  EXPECT_EQ(p.rcNormalPosition, (RECT{-1000, 70, -500, 370})) << "workspace of the primary monitor";
}

TEST_F(WindowTreeTest, MessageBoxesAndBeepsAreScriptedHeadless) {
  display.ScriptMessageBoxAnswer(IDNO);
  EXPECT_EQ(windows.MessageBox(0, u"Really?", u"Question", MB_YESNO | MB_TASKMODAL), IDNO);
  EXPECT_EQ(windows.MessageBox(0, u"Done", u"Info", MB_OK), IDOK);
  ASSERT_EQ(display.MessageBoxes().size(), 2u);
  EXPECT_EQ(display.MessageBoxes()[0].text, u"Really?");
  windows.Beep(MB_ICONWARNING);
  EXPECT_EQ(display.Beeps(), std::vector<uint32_t>{MB_ICONWARNING});
}

}  // namespace
}  // namespace bh::platform::test

namespace bh::platform::test {
namespace {

class WindowZOrderTest : public WindowFixture {};

TEST_F(WindowZOrderTest, TopmostAboveOwnedAboveOwnerNewOnTop) {
  const WindowHandle topmost = Top("topmost", RECT{0, 0, 50, 50}, WS_POPUP | WS_VISIBLE, 0, u"Frame", WS_EX_TOPMOST);
  const WindowHandle a = Top("A", RECT{0, 0, 50, 50}, WS_POPUP | WS_VISIBLE);
  const WindowHandle owned = Top("owned", RECT{0, 0, 50, 50}, WS_POPUP | WS_VISIBLE, a);
  const WindowHandle c = Top("C", RECT{0, 0, 50, 50}, WS_POPUP | WS_VISIBLE);
  EXPECT_EQ(windows.TopLevelWindows(), (std::vector<WindowHandle>{topmost, c, owned, a}));
  windows.BringToTop(a);
  EXPECT_EQ(windows.TopLevelWindows(), (std::vector<WindowHandle>{topmost, owned, a, c}))
      << "the owner comes up with its owned window above it";
  EXPECT_EQ(windows.ActiveWindow(), a);
  EXPECT_EQ(windows.WindowFromPoint(POINT{10, 10}), topmost);
  windows.SetPosition(topmost, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  windows.BringToTop(c);
  EXPECT_EQ(windows.TopLevelWindows().front(), c);
  EXPECT_EQ(windows.Related(owned, GW_OWNER), a);
  EXPECT_EQ(windows.Parent(owned), a);
  EXPECT_EQ(windows.Ancestor(owned, GA_ROOTOWNER), a);
  EXPECT_EQ(windows.Related(a, GW_ENABLEDPOPUP), owned);
}

}  // namespace
}  // namespace bh::platform::test
