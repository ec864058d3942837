// Tooltips on the fake clock: the initial delay, where the tip shows, what
// hides it, text asked for by callback and changed while shown.
#include "tests/winsys/controls/ControlFixture.h"

namespace bh::platform::test {
namespace {

class TooltipTest : public ControlFixture {
 protected:
  TooltipTest() {
    area = Child("area", dialog, RECT{20, 20, 220, 120});
    tip = windows.CreateWindow(WS_EX_TOPMOST, u"tooltips_class32", u"", WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0,
                               0, 0, 0, dialog, 0, nullptr);
    windows.SetActiveWindow(dialog);
    Idle();
  }
  void AddTool(uintptr_t id, RECT rect, const char16_t* text) {
    TOOLINFOW info;
    info.hwnd = area;
    info.uId = id;
    info.rect = rect;
    info.lpszText = text;
    windows.Send(tip, TTM_ADDTOOLW, 0, reinterpret_cast<intptr_t>(&info));
  }
  void Relay(uint32_t message, int32_t x, int32_t y) {
    Message m;
    m.window = area;
    m.id = message;
    m.lParam = MakeLParam(x, y);
    windows.Send(tip, TTM_RELAYEVENT, 0, reinterpret_cast<intptr_t>(&m));
  }
  void Wait(uint32_t ms) {
    driver.Advance(ms);
    Idle();
  }
  bool Shown() const { return windows.IsVisible(tip); }

  WindowHandle area = 0;
  WindowHandle tip = 0;
};

TEST_F(TooltipTest, ShowsAfterTheDelayBelowThePointerAndTimesOut) {
  AddTool(1, RECT{0, 0, 100, 100}, u"First tool");
  Relay(WM_MOUSEMOVE, 10, 10);
  Wait(499);
  EXPECT_FALSE(Shown());
  Relay(WM_MOUSEMOVE, 12, 10);  // moving within the tool keeps the delay running
  Wait(1);
  ASSERT_TRUE(Shown());
  const POINT pointer = windows.ClientToScreen(area, POINT{12, 10});
  EXPECT_EQ(windows.WindowRect(tip).left, pointer.x);
  EXPECT_EQ(windows.WindowRect(tip).top, pointer.y + 20);
  Wait(4999);
  EXPECT_TRUE(Shown());
  Wait(1);
  EXPECT_FALSE(Shown()) << "hidden after five seconds";

  // A longer auto-pop time.
  windows.Send(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 32000);
  Relay(WM_MOUSEMOVE, 150, 10);  // out, then back in
  Relay(WM_MOUSEMOVE, 10, 10);
  Wait(500);
  ASSERT_TRUE(Shown());
  Wait(31000);
  EXPECT_TRUE(Shown());
}

TEST_F(TooltipTest, WhatHidesTheTip) {
  AddTool(1, RECT{0, 0, 100, 100}, u"First");
  AddTool(2, RECT{100, 0, 200, 100}, u"Second");
  struct Case {
    const char* what;
    std::function<void()> hide;
  };
  const Case cases[] = {
      {"leaving the tools", [&] { Relay(WM_MOUSEMOVE, 10, 150); }},
      {"moving to another tool", [&] { Relay(WM_MOUSEMOVE, 150, 10); }},
      {"a relayed button", [&] { Relay(WM_LBUTTONDOWN, 10, 10); }},
      {"TTM_POP", [&] { windows.Send(tip, TTM_POP, 0, 0); }},
      {"the window turning inactive", [&] {
         const WindowHandle other = Top("other", RECT{600, 100, 700, 200}, WS_POPUP | WS_VISIBLE);
         windows.SetActiveWindow(other);
         Wait(100);
         windows.DestroyWindow(other);
         windows.SetActiveWindow(dialog);
       }},
      {"deleting the tool", [&] {
         TOOLINFOW info;
         info.hwnd = area;
         info.uId = 1;
         windows.Send(tip, TTM_DELTOOLW, 0, reinterpret_cast<intptr_t>(&info));
         AddTool(1, RECT{0, 0, 100, 100}, u"First");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Relay(WM_MOUSEMOVE, 10, 300);  // start outside every tool
    Relay(WM_MOUSEMOVE, 10, 10);
    Wait(500);
    ASSERT_TRUE(Shown());
    c.hide();
    Idle();
    EXPECT_FALSE(Shown());
    Wait(6000);
  }
  EXPECT_EQ(windows.Send(tip, TTM_GETTOOLCOUNT, 0, 0), 2);
}

TEST_F(TooltipTest, CallbackTextWrapsAndChangesInPlace) {
  std::vector<uint32_t> codes;
  On(area, [&](WindowHandle, uint32_t m, uintptr_t, intptr_t l) -> std::optional<intptr_t> {
    if (m != WM_NOTIFY) return std::nullopt;
    auto* header = reinterpret_cast<NMHDR*>(l);
    codes.push_back(header->code);
    if (header->code == TTN_GETDISPINFOW) {
      auto* info = reinterpret_cast<NMTTDISPINFOW*>(l);
      const std::u16string text = u"asked for";
      std::copy(text.begin(), text.end(), info->szText);
    }
    return 0;
  });
  AddTool(1, RECT{0, 0, 100, 100}, LPSTR_TEXTCALLBACKW);
  windows.Send(tip, TTM_SETMAXTIPWIDTH, 0, 500);
  Relay(WM_MOUSEMOVE, 10, 10);
  Wait(500);
  ASSERT_TRUE(Shown());
  EXPECT_EQ(codes, (std::vector<uint32_t>{TTN_GETDISPINFOW, TTN_SHOW}));
  const int32_t shortWidth = windows.WindowRect(tip).Width();

  // New text for the shown tool: same place, new size.
  const RECT before = windows.WindowRect(tip);
  std::u16string longText;
  for (int i = 0; i < 40; ++i) longText += u"wrapping words ";
  TOOLINFOW info;
  info.hwnd = area;
  info.uId = 1;
  info.lpszText = longText.c_str();
  windows.Send(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<intptr_t>(&info));
  Idle();
  EXPECT_TRUE(Shown());
  const RECT after = windows.WindowRect(tip);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_GT(after.Width(), shortWidth);
  EXPECT_LE(after.Width(), 500 + 10) << "wrapped at the maximum width";
  EXPECT_GT(after.Height(), before.Height() * 2);
  windows.Send(tip, TTM_POP, 0, 0);
  EXPECT_EQ(codes.back(), TTN_POP);
}

TEST_F(TooltipTest, SubclassedToolSeesTheMouseWithoutRelaying) {
  TOOLINFOW info;
  info.uFlags = TTF_SUBCLASS;
  info.hwnd = area;
  info.uId = 1;
  info.rect = RECT{0, 0, 100, 100};
  info.lpszText = const_cast<char16_t*>(u"Hooked");
  windows.Send(tip, TTM_ADDTOOLW, 0, reinterpret_cast<intptr_t>(&info));
  int seenByArea = 0;
  On(area, [&](WindowHandle, uint32_t m, uintptr_t, intptr_t) -> std::optional<intptr_t> {
    if (m == WM_MOUSEMOVE) ++seenByArea;
    return std::nullopt;
  });
  const POINT inside = windows.ClientToScreen(area, POINT{10, 10});
  driver.MovePointer(inside.x, inside.y);
  Idle();
  Wait(500);
  EXPECT_TRUE(Shown());
  EXPECT_GT(seenByArea, 0) << "the window still gets its messages";
  // A click in the window hides the tip, as a relayed one does.
  driver.Click(inside.x, inside.y);
  Idle();
  EXPECT_FALSE(Shown());

  // Once the tool is gone, the window is no longer watched.
  windows.Send(tip, TTM_DELTOOLW, 0, reinterpret_cast<intptr_t>(&info));
  AddTool(2, RECT{0, 0, 100, 100}, u"Relayed only");
  const POINT other = windows.ClientToScreen(area, POINT{50, 50});
  driver.MovePointer(other.x, other.y);
  Idle();
  Wait(600);
  EXPECT_FALSE(Shown());
  // A tooltip destroyed before its tool's window leaves that window working.
  windows.DestroyWindow(tip);
  driver.MovePointer(inside.x, inside.y);
  Idle();
  EXPECT_TRUE(windows.IsWindow(area));
}

}  // namespace
}  // namespace bh::platform::test
