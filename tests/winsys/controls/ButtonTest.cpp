// Buttons and statics driven by injected input: presses, releases inside
// and outside, the space key, radio groups, double clicks, and what a
// static lets through.
#include "tests/winsys/controls/ControlFixture.h"

namespace bh::platform::test {
namespace {

class ButtonTest : public ControlFixture {};

TEST_F(ButtonTest, ClickSendsItselfStatesThenNotifiesTheParent) {
  const WindowHandle b = Make("b", u"Button", BS_PUSHBUTTON, RECT{10, 10, 90, 35}, u"OK", 7);
  Idle();
  std::vector<std::string> seen;
  windows.AddProcedureHook(b, [&](WindowHandle h, uint32_t m, uintptr_t w, intptr_t l, intptr_t next) {
    if (m == BM_SETSTATE) seen.push_back("BM_SETSTATE(" + std::to_string(w) + ")");
    if (m == WM_LBUTTONDOWN) seen.push_back("down");
    if (m == WM_LBUTTONUP) seen.push_back("up");
    return windows.CallProcedure(next, h, m, w, l);
  });
  windows.AddProcedureHook(dialog, [&](WindowHandle h, uint32_t m, uintptr_t w, intptr_t l, intptr_t next) {
    if (m == WM_COMMAND) {
      seen.push_back("WM_COMMAND(" + std::to_string(LoWord(w)) + "," + std::to_string(HiWord(w)) + ")");
      EXPECT_EQ(WindowHandle(l), b);
      EXPECT_EQ(windows.Send(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0) << "released before the click";
    }
    return windows.CallProcedure(next, h, m, w, l);
  });
  ClickAt(b, 5, 5);
  EXPECT_EQ(seen, (std::vector<std::string>{"down", "BM_SETSTATE(1)", "up", "BM_SETSTATE(0)", "WM_COMMAND(7,0)"}));
  EXPECT_EQ(windows.Focus(), b);
  EXPECT_EQ(windows.Capture(), 0u);
}

TEST_F(ButtonTest, ReleaseOutsideCancelsAndDragBackPushesAgain) {
  const WindowHandle b = Make("b", u"Button", BS_PUSHBUTTON, RECT{10, 10, 90, 35}, u"OK");
  Idle();
  const POINT inside = windows.ClientToScreen(b, POINT{5, 5});
  driver.MovePointer(inside.x, inside.y);
  driver.Press();
  Idle();
  EXPECT_EQ(windows.Send(b, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
  EXPECT_EQ(windows.Capture(), b);
  driver.MovePointer(inside.x + 200, inside.y);
  Idle();
  EXPECT_EQ(windows.Send(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0u) << "outside shows released";
  driver.MovePointer(inside.x, inside.y);
  Idle();
  EXPECT_EQ(windows.Send(b, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
  driver.MovePointer(inside.x + 200, inside.y);
  driver.Release();
  Idle();
  EXPECT_EQ(Notes(), "");
  EXPECT_EQ(windows.Capture(), 0u);
}

TEST_F(ButtonTest, KindsTogglesAndRadioGroups) {
  const WindowHandle check = Make("check", u"Button", BS_AUTOCHECKBOX, RECT{10, 10, 150, 30}, u"Check");
  const WindowHandle plain = Make("plain", u"Button", BS_CHECKBOX, RECT{10, 30, 150, 50}, u"Manual");
  const WindowHandle r1 = Make("r1", u"Button", BS_AUTORADIOBUTTON | WS_GROUP, RECT{10, 60, 150, 80}, u"One");
  const WindowHandle r2 = Make("r2", u"Button", BS_AUTORADIOBUTTON, RECT{10, 80, 150, 100}, u"Two");
  const WindowHandle r3 = Make("r3", u"Button", BS_AUTORADIOBUTTON, RECT{10, 100, 150, 120}, u"Three");
  const WindowHandle other = Make("other", u"Button", BS_AUTORADIOBUTTON | WS_GROUP, RECT{10, 130, 150, 150}, u"X");
  Idle();
  // Checking by message notifies nobody and leaves the other radios alone.
  windows.Send(r1, BM_SETCHECK, BST_CHECKED, 0);
  windows.Send(r3, BM_SETCHECK, BST_CHECKED, 0);
  windows.Send(other, BM_SETCHECK, BST_CHECKED, 0);
  Idle();
  EXPECT_EQ(Notes(), "");
  auto checks = [&] {
    std::string s;
    for (WindowHandle h : {check, plain, r1, r2, r3, other}) s += std::to_string(windows.Send(h, BM_GETCHECK, 0, 0));
    return s;
  };
  EXPECT_EQ(checks(), "001011");

  struct Step {
    const char* what;
    WindowHandle target;
    const char* checks;
    const char* notes;
  };
  const Step steps[] = {
      {"an auto check box toggles on", check, "101011", "check BN_CLICKED\n"},
      {"and off", check, "001011", "check BN_CLICKED\n"},
      {"a plain check box only notifies", plain, "001011", "plain BN_CLICKED\n"},
      {"a radio unchecks its group, not the next group", r2, "000101", "r2 BN_CLICKED\n"},
      {"a checked radio stays checked", r2, "000101", "r2 BN_CLICKED\n"},
      {"the first of the group", r1, "001001", "r1 BN_CLICKED\n"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    driver.Advance(1000);  // no double clicks
    ClickAt(s.target, 5, 5);
    EXPECT_EQ(checks(), s.checks);
    EXPECT_EQ(Notes(), s.notes);
  }
}

TEST_F(ButtonTest, SpaceClicksOnReleaseAndDoubleClicksNotifyRadios) {
  const WindowHandle check = Make("check", u"Button", BS_AUTOCHECKBOX, RECT{10, 10, 150, 30}, u"Check");
  const WindowHandle radio = Make("radio", u"Button", BS_AUTORADIOBUTTON | WS_GROUP, RECT{10, 40, 150, 60}, u"R");
  const WindowHandle push = Make("push", u"Button", BS_PUSHBUTTON, RECT{10, 70, 150, 95}, u"Push");
  Idle();
  windows.SetFocus(check);
  driver.KeyDown(VK_SPACE);
  Idle();
  EXPECT_EQ(windows.Send(check, BM_GETSTATE, 0, 0), intptr_t(BST_PUSHED | BST_FOCUS));
  EXPECT_EQ(Notes(), "") << "nothing before the release";
  driver.KeyUp(VK_SPACE);
  Idle();
  EXPECT_EQ(Notes(), "check BN_CLICKED\n");
  EXPECT_EQ(windows.Send(check, BM_GETCHECK, 0, 0), intptr_t(BST_CHECKED));

  // Losing the focus while space is down cancels the press.
  driver.KeyDown(VK_SPACE);
  Idle();
  windows.SetFocus(push);
  driver.KeyUp(VK_SPACE);
  Idle();
  EXPECT_EQ(Notes(), "");
  EXPECT_EQ(windows.Send(check, BM_GETSTATE, 0, 0), intptr_t(BST_CHECKED));

  // A double click: radios report it, push buttons click twice.
  for (WindowHandle h : {radio, push}) {
    ClickAt(h, 5, 5);
    ClickAt(h, 5, 5);
  }
  EXPECT_EQ(Notes(), "radio BN_CLICKED\nradio BN_DBLCLK\npush BN_CLICKED\npush BN_CLICKED\n");
}

TEST_F(ButtonTest, OwnerDrawnButtonsAskTheParentToDraw) {
  const WindowHandle b = Make("b", u"Button", BS_OWNERDRAW, RECT{10, 10, 90, 35}, u"", 12);
  std::vector<DRAWITEMSTRUCT> draws;
  On(dialog, [&](WindowHandle, uint32_t m, uintptr_t, intptr_t l) -> std::optional<intptr_t> {
    if (m == WM_DRAWITEM) {
      draws.push_back(*reinterpret_cast<const DRAWITEMSTRUCT*>(l));
      return 1;
    }
    return std::nullopt;
  });
  Idle();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].CtlType, ODT_BUTTON);
  EXPECT_EQ(draws[0].CtlID, 12u);
  EXPECT_EQ(draws[0].hwndItem, b);
  EXPECT_EQ(draws[0].rcItem, (RECT{0, 0, 80, 25}));
  EXPECT_EQ(draws[0].itemState, 0u);
  windows.Send(b, BM_SETSTATE, 1, 0);
  Idle();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[1].itemState, ODS_SELECTED);
}

TEST_F(ButtonTest, StaticsLetTheMouseThroughUnlessTheyNotify) {
  const WindowHandle label = Make("label", u"Static", 0, RECT{10, 10, 150, 30}, u"Label");
  const WindowHandle link = Make("link", u"Static", SS_NOTIFY, RECT{10, 40, 150, 60}, u"Link");
  Idle();
  EXPECT_EQ(windows.WindowFromPoint(windows.ClientToScreen(label, POINT{5, 5})), dialog);
  EXPECT_EQ(windows.WindowFromPoint(windows.ClientToScreen(link, POINT{5, 5})), link);
  ClickAt(label, 5, 5);
  ClickAt(link, 5, 5);
  EXPECT_EQ(Notes(), "link STN_CLICKED\n");
  EXPECT_EQ(windows.Text(label), u"Label");
  EXPECT_EQ(windows.Send(label, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

TEST_F(ButtonTest, StaticPaintsWithTheParentsBrush) {
  const WindowHandle label = Make("label", u"Static", 0, RECT{10, 10, 150, 30}, u"");
  const ObjectHandle red = graphics.CreateSolidBrush(0x0000FF);
  On(dialog, [&](WindowHandle, uint32_t m, uintptr_t, intptr_t l) -> std::optional<intptr_t> {
    if (m == WM_CTLCOLORSTATIC && WindowHandle(l) == label) return intptr_t(red);
    return std::nullopt;
  });
  Idle();
  const BackBuffer* buffer = windows.Buffer(dialog);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->pixels[size_t(15) * size_t(buffer->width) + 15] & 0xFFFFFF, 0xFF0000u);
  graphics.DeleteObject(red);
}

TEST_F(ButtonTest, MultiLineButtonsWrapAndNoPrefixStaticsShowTheAmpersand) {
  // The height and the width of the dark ink in a control.
  auto ink = [&](WindowHandle h) {
    const BackBuffer* buffer = windows.Buffer(dialog);
    const RECT client = windows.ClientRect(h);
    const POINT origin = windows.ClientToScreen(dialog, POINT{0, 0});
    int32_t top = client.bottom;
    int32_t bottom = -1;
    int32_t left = client.right;
    int32_t right = -1;
    for (int32_t y = 0; y < client.bottom; ++y) {
      bool dark = false;
      for (int32_t x = 0; x < client.right; ++x) {
        const POINT at = windows.ClientToScreen(h, POINT{x, y});
        const uint32_t p = buffer->pixels[size_t(at.y - origin.y) * size_t(buffer->width) + size_t(at.x - origin.x)];
        // Text is black; the edges of a button are grey at most.
        if ((p & 0xFF) < 0x40 && ((p >> 8) & 0xFF) < 0x40 && ((p >> 16) & 0xFF) < 0x40 && x > 3 &&
            x < client.right - 4 && y > 3 && y < client.bottom - 4) {
          dark = true;
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
      if (dark) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    return std::pair<int32_t, int32_t>{bottom - top + 1, right - left + 1};
  };
  const WindowHandle one = Make("one", u"Button", BS_PUSHBUTTON, RECT{10, 10, 90, 60}, u"Start the long job");
  const WindowHandle two =
      Make("two", u"Button", BS_PUSHBUTTON | BS_MULTILINE, RECT{100, 10, 180, 60}, u"Start the long job");
  const WindowHandle prefixed = Make("p", u"Static", 0, RECT{10, 70, 150, 90}, u"&Name");
  const WindowHandle plain = Make("n", u"Static", SS_NOPREFIX, RECT{10, 100, 150, 120}, u"&Name");
  Idle();
  const int32_t lineHeight = ink(one).first;
  EXPECT_GT(lineHeight, 6);
  EXPECT_GT(ink(two).first, lineHeight * 3 / 2) << "the text wraps onto a second line";
  // "&N" underlines N; without prefixes the ampersand is drawn, which is wider.
  EXPECT_GT(ink(plain).second, ink(prefixed).second);
}

}  // namespace
}  // namespace bh::platform::test
