// Up-down arrows with a buddy edit box, and trackbars: the order of
// notifications, refusing a step, held arrows on the fake clock, keys,
// the wheel and dragging the thumb.
#include "tests/winsys/controls/ControlFixture.h"

namespace bh::platform::test {
namespace {

class UpDownTrackbarTest : public ControlFixture {
 protected:
  UpDownTrackbarTest() {
    On(dialog, [this](WindowHandle, uint32_t m, uintptr_t w, intptr_t l) -> std::optional<intptr_t> {
      if (m == WM_COMMAND) notes.push_back(NameOf(WindowHandle(l)) + " " + CodeName(WindowHandle(l), HiWord(w)));
      if (m == WM_VSCROLL || m == WM_HSCROLL) {
        notes.push_back(NameOf(WindowHandle(l)) + (m == WM_VSCROLL ? " WM_VSCROLL(" : " WM_HSCROLL(") +
                        std::to_string(LoWord(w)) + "," + std::to_string(HiWord(w)) + ")");
      }
      if (m == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(l);
        if (header->code == UDN_DELTAPOS) {
          auto* change = reinterpret_cast<NMUPDOWN*>(l);
          const std::u16string text = windows.Text(buddy);
          notes.push_back("UDN_DELTAPOS(" + std::to_string(change->iPos) + "," + std::to_string(change->iDelta) +
                          ") buddy " + std::string(text.begin(), text.end()));
          if (onDelta) return onDelta(*change);
        } else if (header->code == NM_CUSTOMDRAW) {
          ++customDraws;
        } else if (header->code == NM_RELEASEDCAPTURE) {
          notes.push_back(NameOf(header->hwndFrom) + " NM_RELEASEDCAPTURE");
        }
        return 0;
      }
      return std::nullopt;
    });
  }
  WindowHandle UpDown(uint32_t style) {
    buddy = Make("buddy", u"Edit", WS_BORDER | ES_NUMBER, RECT{10, 10, 110, 34}, u"", 4);
    const WindowHandle u = Make("updown", u"msctls_updown32", style, RECT{0, 0, 16, 24}, u"", 5);
    Idle();
    notes.clear();
    return u;
  }
  void At(WindowHandle h, POINT client, bool press) {
    const POINT p = windows.ClientToScreen(h, client);
    driver.MovePointer(p.x, p.y);
    if (press) driver.Press();
    else driver.Release();
    Idle();
  }

  WindowHandle buddy = 0;
  std::function<intptr_t(NMUPDOWN&)> onDelta;
  int customDraws = 0;
};

TEST_F(UpDownTrackbarTest, ArrowsStepTheBuddyInOrderAndCanBeRefused) {
  const WindowHandle u = UpDown(UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS);
  EXPECT_EQ(windows.Send(u, UDM_GETBUDDY, 0, 0), intptr_t(buddy));
  // Aligned to the right of the buddy, which gave up the room.
  EXPECT_EQ(windows.WindowRect(u).left, windows.WindowRect(buddy).right);
  windows.Send(u, UDM_SETRANGE, 0, MakeLParam(10, 0));
  windows.Send(u, UDM_SETPOS, 0, 9);
  EXPECT_EQ(windows.Text(buddy), u"9");
  notes.clear();

  ClickAt(u, 8, 2);  // the up arrow
  EXPECT_EQ(Notes(),
            "UDN_DELTAPOS(9,1) buddy 9\n"
            "buddy EN_UPDATE\nbuddy EN_CHANGE\n"
            "updown WM_VSCROLL(4,10)\n"
            "updown WM_VSCROLL(8,10)\n");
  ClickAt(u, 8, 2);  // at the maximum: asked, but nothing moves
  EXPECT_EQ(Notes(), "UDN_DELTAPOS(10,1) buddy 10\nupdown WM_VSCROLL(8,10)\n");

  // A refused step leaves position and text alone.
  onDelta = [](NMUPDOWN&) { return intptr_t(1); };
  ClickAt(u, 8, 20);
  EXPECT_EQ(Notes(), "UDN_DELTAPOS(10,-1) buddy 10\nupdown WM_VSCROLL(8,10)\n");
  EXPECT_EQ(windows.Text(buddy), u"10");

  // The text typed into the buddy is where the next step starts; a message
  // posted to the buddy inside the notification finds the new text.
  std::u16string seenByPosted;
  windows.AddProcedureHook(buddy, [&](WindowHandle h, uint32_t m, uintptr_t w, intptr_t l, intptr_t next) {
    if (m == WM_USER + 100) seenByPosted = windows.Text(buddy);
    return windows.CallProcedure(next, h, m, w, l);
  });
  onDelta = [&](NMUPDOWN&) {
    windows.Post(buddy, WM_USER + 100, 0, 0);
    return intptr_t(0);
  };
  windows.SetText(buddy, u"5");
  windows.SetFocus(buddy);
  driver.Key(VK_DOWN);  // the buddy's arrow keys step the arrows
  Idle();
  EXPECT_EQ(windows.Text(buddy), u"4");
  EXPECT_EQ(seenByPosted, u"4");
}

TEST_F(UpDownTrackbarTest, DefaultRangeRunsDownwardsAndHeldArrowsRepeat) {
  const WindowHandle u = UpDown(UDS_AUTOBUDDY | UDS_SETBUDDYINT);
  int32_t low = 0;
  int32_t high = 0;
  windows.Send(u, UDM_GETRANGE32, reinterpret_cast<uintptr_t>(&low), reinterpret_cast<intptr_t>(&high));
  EXPECT_EQ(low, 100);
  EXPECT_EQ(high, 0);
  windows.Send(u, UDM_SETRANGE32, 0, 2000);
  windows.Send(u, UDM_SETPOS32, 0, 1000);
  EXPECT_EQ(windows.Text(buddy), u"1,000");
  At(u, POINT{8, 2}, true);
  EXPECT_EQ(windows.Text(buddy), u"1,001");
  driver.Advance(399);
  Idle();
  EXPECT_EQ(windows.Text(buddy), u"1,001") << "no repeat before 400 ms";
  driver.Advance(1);
  Idle();
  EXPECT_EQ(windows.Text(buddy), u"1,002");
  for (int i = 0; i < 3; ++i) {  // a timer message is one however late
    driver.Advance(100);
    Idle();
  }
  EXPECT_EQ(windows.Text(buddy), u"1,005") << "then every 100 ms";
  At(u, POINT{8, 2}, false);
  driver.Advance(1000);
  Idle();
  EXPECT_EQ(windows.Text(buddy), u"1,005");
  EXPECT_EQ(windows.Send(u, UDM_GETPOS32, 0, 0), 1005);
}

TEST_F(UpDownTrackbarTest, TrackbarNotifiesAfterMoving) {
  const WindowHandle t = Make("track", u"msctls_trackbar32", 0, RECT{10, 50, 210, 80});
  windows.Send(t, TBM_SETRANGEMIN, 0, 0);
  windows.Send(t, TBM_SETRANGEMAX, 0, 10);
  windows.Send(t, TBM_SETPAGESIZE, 0, 3);
  windows.Send(t, TBM_SETPOS, 1, 50);
  EXPECT_EQ(windows.Send(t, TBM_GETPOS, 0, 0), 10) << "clamped";
  windows.Send(t, TBM_SETPOS, 1, 5);
  windows.SetFocus(t);
  Idle();
  EXPECT_GT(customDraws, 0);
  notes.clear();

  // The parent sees the new position inside each scroll message.
  std::vector<intptr_t> positions;
  windows.AddProcedureHook(dialog, [&](WindowHandle h, uint32_t m, uintptr_t w, intptr_t l, intptr_t next) {
    if (m == WM_HSCROLL) positions.push_back(windows.Send(t, TBM_GETPOS, 0, 0));
    return windows.CallProcedure(next, h, m, w, l);
  });
  struct Case {
    uint32_t key;
    intptr_t pos;
    const char* notes;
  };
  const Case cases[] = {
      {VK_RIGHT, 6, "track WM_HSCROLL(1,0)\ntrack WM_HSCROLL(8,0)\n"},
      {VK_PRIOR, 3, "track WM_HSCROLL(2,0)\ntrack WM_HSCROLL(8,0)\n"},
      {VK_END, 10, "track WM_HSCROLL(7,0)\ntrack WM_HSCROLL(8,0)\n"},
      {VK_DOWN, 10, "track WM_HSCROLL(1,0)\ntrack WM_HSCROLL(8,0)\n"},
      {VK_HOME, 0, "track WM_HSCROLL(6,0)\ntrack WM_HSCROLL(8,0)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    positions.clear();
    driver.Key(c.key);
    Idle();
    EXPECT_EQ(Notes(), c.notes);
    EXPECT_EQ(positions, (std::vector<intptr_t>{c.pos, c.pos}));
  }

  // Dragging the thumb to the far end.
  RECT thumb;
  RECT channel;
  windows.Send(t, TBM_GETTHUMBRECT, 0, reinterpret_cast<intptr_t>(&thumb));
  windows.Send(t, TBM_GETCHANNELRECT, 0, reinterpret_cast<intptr_t>(&channel));
  const POINT grab{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
  At(t, grab, true);
  EXPECT_EQ(windows.Capture(), t);
  const POINT end = windows.ClientToScreen(t, POINT{channel.right + 30, grab.y});
  driver.MovePointer(end.x, end.y);
  Idle();
  At(t, POINT{channel.right + 30, grab.y}, false);
  EXPECT_EQ(Notes(),
            "track WM_HSCROLL(5,10)\ntrack WM_HSCROLL(4,10)\ntrack WM_HSCROLL(8,0)\ntrack NM_RELEASEDCAPTURE\n");
  EXPECT_EQ(windows.Capture(), 0u);

  // A click beside the thumb pages towards it; the wheel moves by lines.
  ClickAt(t, channel.left + 2, grab.y);
  EXPECT_EQ(windows.Send(t, TBM_GETPOS, 0, 0), 7);
  const POINT middle = windows.ClientToScreen(t, grab);
  driver.Wheel(middle.x, middle.y, 2);
  Idle();
  EXPECT_EQ(windows.Send(t, TBM_GETPOS, 0, 0), 5);
}

TEST_F(UpDownTrackbarTest, OrientationsPickArrowsAndScrollMessages) {
  const WindowHandle across = Make("across", u"msctls_updown32", UDS_HORZ | UDS_WRAP, RECT{10, 10, 42, 26});
  windows.Send(across, UDM_SETRANGE32, 0, 2);
  const WindowHandle upright = Make("upright", u"msctls_trackbar32", TBS_VERT, RECT{60, 10, 90, 150});
  windows.Send(upright, TBM_SETRANGE, 0, MakeLParam(0, 4));
  Idle();
  notes.clear();
  struct Case {
    const char* what;
    std::function<void()> act;
    const char* notes;
  };
  const Case cases[] = {
      {"the right arrow counts up", [&] { ClickAt(across, 28, 8); },
       "UDN_DELTAPOS(0,1) buddy \nacross WM_HSCROLL(4,1)\nacross WM_HSCROLL(8,1)\n"},
      {"the left arrow counts down", [&] { driver.Advance(1000); ClickAt(across, 4, 8); },
       "UDN_DELTAPOS(1,-1) buddy \nacross WM_HSCROLL(4,0)\nacross WM_HSCROLL(8,0)\n"},
      {"and wraps below the minimum", [&] { driver.Advance(1000); ClickAt(across, 4, 8); },
       "UDN_DELTAPOS(0,-1) buddy \nacross WM_HSCROLL(4,2)\nacross WM_HSCROLL(8,2)\n"},
      {"a vertical trackbar scrolls vertically", [&] {
         windows.SetFocus(upright);
         driver.Key(VK_DOWN);
         Idle();
       },
       "upright WM_VSCROLL(1,0)\nupright WM_VSCROLL(8,0)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    EXPECT_EQ(Notes(), c.notes);
  }
  EXPECT_EQ(windows.Send(upright, TBM_GETPOS, 0, 0), 1);
  RECT thumb;
  windows.Send(upright, TBM_GETTHUMBRECT, 0, reinterpret_cast<intptr_t>(&thumb));
  EXPECT_GT(thumb.Height(), 0);
  EXPECT_LT(thumb.Height(), thumb.Width()) << "lies across the vertical channel";
}

}  // namespace
}  // namespace bh::platform::test
