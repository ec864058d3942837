// The scroll bars of a window: clamping, hiding when the range fits,
// disabled bars, the client area they take, and what clicks and thumb
// drags send to the window.
#include "tests/winsys/window/WindowFixture.h"

namespace bh::platform::test {
namespace {

class WindowScrollBarTest : public WindowFixture {
 protected:
  WindowScrollBarTest() {
    w = Top("w", RECT{0, 0, 300, 240}, WS_POPUP | WS_VISIBLE | WS_VSCROLL);
    On(w, [this](WindowHandle, uint32_t m, uintptr_t wp, intptr_t) -> std::optional<intptr_t> {
      if (m == WM_VSCROLL || m == WM_HSCROLL) {
        SCROLLINFO info;
        info.fMask = SIF_TRACKPOS;
        windows.GetScrollInfo(w, m == WM_VSCROLL ? SB_VERT : SB_HORZ, info);
        notes += std::string(m == WM_VSCROLL ? "V" : "H") + std::to_string(LoWord(wp)) + "(" +
                 std::to_string(HiWord(wp)) + "," + std::to_string(info.nTrackPos) + ") ";
        if (LoWord(wp) == SB_THUMBPOSITION) windows.SetScrollPos(w, SB_VERT, info.nTrackPos, true);
        return 0;
      }
      if (m == WM_SIZE) notes += "SIZE ";
      return std::nullopt;
    });
    Idle();
  }
  SCROLLINFO Info(int bar) {
    SCROLLINFO info;
    info.fMask = SIF_ALL;
    windows.GetScrollInfo(w, bar, info);
    return info;
  }
  void Set(int bar, int32_t min, int32_t max, uint32_t page, int32_t pos, uint32_t extra = 0) {
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | extra;
    info.nMin = min;
    info.nMax = max;
    info.nPage = page;
    info.nPos = pos;
    windows.SetScrollInfo(w, bar, info, true);
  }
  void At(int32_t x, int32_t y, int press) {  // window coordinates; 1 press, -1 release, 0 move
    const RECT r = windows.WindowRect(w);
    driver.MovePointer(r.left + x, r.top + y);
    if (press > 0) driver.Press();
    if (press < 0) driver.Release();
    Idle();
  }

  WindowHandle w = 0;
  std::string notes;
};

TEST_F(WindowScrollBarTest, PositionIsClampedToTheLastFullPage) {
  struct Case {
    int32_t min, max;
    uint32_t page;
    int32_t pos, expected;
  };
  const Case cases[] = {
      {0, 99, 10, 95, 90},   // 99 - (10 - 1)
      {0, 99, 0, 500, 99},   // no page: the maximum
      {0, 99, 1, 99, 99},    // a page of one changes nothing
      {10, 20, 5, -3, 10},   // below the minimum
      {0, 99, 10, 90, 90},
  };
  for (const Case& c : cases) {
    Set(SB_VERT, c.min, c.max, c.page, c.pos);
    EXPECT_EQ(windows.GetScrollPos(w, SB_VERT), c.expected) << c.max << " page " << c.page << " pos " << c.pos;
  }
  Set(SB_VERT, 0, 99, 10, 0);
  EXPECT_EQ(windows.SetScrollPos(w, SB_VERT, 1000, true), 0) << "returns the old position";
  EXPECT_EQ(Info(SB_VERT).nPos, 90);
  EXPECT_EQ(Info(SB_VERT).nPage, 10u);
}

TEST_F(WindowScrollBarTest, BarsHideWhenTheRangeFitsAndTheClientFollows) {
  EXPECT_EQ(windows.ClientRect(w).right, 300 - 17);
  notes.clear();
  Set(SB_VERT, 0, 9, 10, 0);  // ten lines, ten visible: no bar
  EXPECT_EQ(windows.GetLong(w, GWL_STYLE) & WS_VSCROLL, 0);
  EXPECT_EQ(windows.ClientRect(w).right, 300);
  EXPECT_NE(notes.find("SIZE"), std::string::npos) << notes;
  Set(SB_VERT, 0, 10, 10, 0);  // one more line: the bar comes back
  EXPECT_NE(windows.GetLong(w, GWL_STYLE) & WS_VSCROLL, 0);
  EXPECT_EQ(windows.ClientRect(w).right, 300 - 17);
  // Under SIF_DISABLENOSCROLL the bar stays, disabled: clicks do nothing.
  Set(SB_VERT, 0, 5, 10, 0, SIF_DISABLENOSCROLL);
  EXPECT_NE(windows.GetLong(w, GWL_STYLE) & WS_VSCROLL, 0);
  notes.clear();
  At(300 - 8, 230, 1);
  At(300 - 8, 230, -1);
  EXPECT_EQ(notes, "");
  // A bar hidden on purpose stays hidden under SIF_DISABLENOSCROLL.
  windows.ShowScrollBar(w, SB_VERT, false);
  Set(SB_VERT, 0, 5, 10, 0, SIF_DISABLENOSCROLL);
  EXPECT_EQ(windows.GetLong(w, GWL_STYLE) & WS_VSCROLL, 0);
  Set(SB_VERT, 0, 50, 10, 0, SIF_DISABLENOSCROLL);
  EXPECT_NE(windows.GetLong(w, GWL_STYLE) & WS_VSCROLL, 0) << "needed again: shown";
  // Both bars share the corner.
  windows.ShowScrollBar(w, SB_BOTH, true);
  EXPECT_EQ(windows.ClientRect(w), (RECT{0, 0, 283, 223}));
  EXPECT_EQ(windows.ScrollBarRect(w, SB_HORZ), (RECT{0, 223, 283, 240}));
  windows.ShowScrollBar(w, SB_HORZ, false);
  EXPECT_EQ(windows.ClientRect(w), (RECT{0, 0, 283, 240}));
}

TEST_F(WindowScrollBarTest, ArrowAndPageClicksRepeatAndEndWithEndScroll) {
  Set(SB_VERT, 0, 99, 10, 0);
  notes.clear();
  At(290, 230, 1);  // the down arrow
  EXPECT_EQ(notes, "V1(0,0) ");
  driver.Advance(400);
  Idle();
  driver.Advance(100);
  Idle();
  At(290, 230, -1);
  EXPECT_EQ(notes, "V1(0,0) V1(0,0) V1(0,0) V8(0,0) ");
  notes.clear();
  At(290, 200, 1);  // the track below the thumb
  At(290, 200, -1);
  EXPECT_EQ(notes, "V3(0,0) V8(0,0) ");
  notes.clear();
  // A move over the bar is not a client mouse move; one over the client is.
  driver.StartLog();
  At(290, 100, 0);
  EXPECT_EQ(Log({WM_MOUSEMOVE}), "");
  At(100, 100, 0);
  EXPECT_NE(Log({WM_MOUSEMOVE}), "");

  // Losing the capture ends the repeating; its timer never reaches the
  // window.
  At(290, 230, 1);
  windows.ReleaseCapture();
  driver.StartLog();
  for (int i = 0; i < 4; ++i) {
    driver.Advance(400);
    Idle();
  }
  At(290, 230, -1);
  EXPECT_EQ(notes, "V1(0,0) ");
  EXPECT_EQ(Log({WM_TIMER}), "");
}

TEST_F(WindowScrollBarTest, ThumbDragTracksTheFullValueThenSetsThePosition) {
  // A range beyond 16 bits: the message carries the low word, the track
  // position the full value.
  Set(SB_VERT, 0, 199999, 100000, 0);
  const RECT bar = windows.ScrollBarRect(w, SB_VERT);
  ASSERT_EQ(bar, (RECT{283, 0, 300, 240}));
  // Track 240 - 34 = 206 px, thumb half of it: 103 px from y 17.
  notes.clear();
  At(290, 20, 1);
  At(290, 20 + 103, 0);  // the thumb's full travel
  At(290, 20 + 103, -1);
  EXPECT_EQ(notes, "V5(" + std::to_string(100000 & 0xFFFF) + ",100000) V4(" + std::to_string(100000 & 0xFFFF) +
                       ",100000) V8(0,100000) ");
  EXPECT_EQ(windows.GetScrollPos(w, SB_VERT), 100000);
  EXPECT_EQ(windows.Capture(), 0u);
}

}  // namespace
}  // namespace bh::platform::test
