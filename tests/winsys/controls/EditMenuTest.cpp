// The edit box's right-click menu: which commands it offers for the box's
// state, picks by mouse and by keys acting as the keys of the box do, the
// menu keeping the keyboard from everything behind it, and the ways it closes.
#include "tests/winsys/controls/ControlFixture.h"
#include "winsys/controls/ControlClasses.h"

namespace bh::platform::test {
namespace {

class EditMenuTest : public ControlFixture {
 protected:
  using D = HeadlessDriver;

  WindowHandle Edit(uint32_t style = ES_AUTOHSCROLL, const char16_t* text = u"hello world") {
    const WindowHandle e = Make("e", u"Edit", WS_BORDER | style, RECT{10, 10, 210, 34}, text, 3);
    windows.SetFocus(e);
    Idle();
    notes.clear();
    return e;
  }
  // Right-clicks the box and returns the menu that opened (0: none).
  WindowHandle RightClick(WindowHandle e, int32_t x = 20, int32_t y = 8) {
    driver.Advance(1000);
    const POINT at = windows.ClientToScreen(e, POINT{x, y});
    driver.Click(at.x, at.y, VK_RBUTTON);
    Idle();
    return Menu();
  }
  WindowHandle Menu() const {
    for (WindowHandle h : windows.TopLevelWindows()) {
      if (windows.ClassName(h) == u"#32768") return h;
    }
    return 0;
  }
  const PopupMenuControl& MenuControl(WindowHandle menu) {
    auto* control = dynamic_cast<PopupMenuControl*>(controls.Find(menu));
    EXPECT_NE(control, nullptr);
    return *control;
  }
  // The commands offered, without their '&'.
  std::string Offered(WindowHandle menu) {
    std::string out;
    for (const PopupMenuControl::Item& item : MenuControl(menu).Items()) {
      if (item.id == 0 || !item.enabled) continue;
      if (!out.empty()) out += ",";
      for (char16_t c : item.text) {
        if (c != u'&') out += char(c);
      }
    }
    return out;
  }
  // Clicks the row of the command with this text (its '&' included).
  void Pick(WindowHandle menu, std::u16string_view text) {
    const auto& items = MenuControl(menu).Items();
    for (int i = 0; i < int(items.size()); ++i) {
      if (items[size_t(i)].text != text) continue;
      const RECT r = MenuControl(menu).ItemRect(i);
      ClickAt(menu, r.left + 30, (r.top + r.bottom) / 2);
      return;
    }
    ADD_FAILURE() << "no such row";
  }
  std::pair<uint32_t, uint32_t> Sel(WindowHandle e) {
    uint32_t start = 0;
    uint32_t end = 0;
    windows.Send(e, EM_GETSEL, reinterpret_cast<uintptr_t>(&start), reinterpret_cast<intptr_t>(&end));
    return {start, end};
  }
};

TEST_F(EditMenuTest, CommandsOfferedFollowTheBoxState) {
  struct Case {
    const char* what;
    uint32_t style;
    const char16_t* text;
    uint32_t selStart, selEnd;
    const char16_t* clipboard;
    bool typed;  // one character typed first, so there is something to undo
    const char* offered;
  };
  const Case cases[] = {
      {"caret only", 0, u"hello", 2, 2, u"x", false, "Paste,Select All"},
      {"part selected", 0, u"hello", 0, 2, u"x", false, "Cut,Copy,Paste,Delete,Select All"},
      {"all selected, empty clipboard", 0, u"hello", 0, 5, u"", false, "Cut,Copy,Delete"},
      {"something to undo", 0, u"hello", 6, 6, u"", true, "Undo,Select All"},
      {"read-only", ES_READONLY, u"hello", 0, 2, u"x", false, "Copy,Select All"},
      {"read-only does not undo", ES_READONLY, u"hello", 6, 6, u"x", true, "Select All"},
      {"password", ES_PASSWORD, u"hello", 0, 2, u"x", false, "Paste,Delete,Select All"},
      {"empty box", 0, u"", 0, 0, u"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowHandle e = Edit(ES_AUTOHSCROLL | c.style, c.text);
    if (c.typed) {
      windows.Send(e, EM_SETSEL, 5, 5);
      windows.Send(e, EM_REPLACESEL, 1, reinterpret_cast<intptr_t>(u"!"));
    }
    windows.Send(e, EM_SETSEL, c.selStart, c.selEnd);
    driver.SetClipboardText(c.clipboard);
    notes.clear();
    const WindowHandle menu = RightClick(e);
    ASSERT_NE(menu, 0u);
    EXPECT_EQ(Offered(menu), c.offered);
    EXPECT_EQ(windows.Focus(), e) << "the menu takes no focus";
    EXPECT_EQ(windows.Capture(), menu);
    EXPECT_EQ(Notes(), "") << "opening changes nothing";
    windows.DestroyWindow(e);
    EXPECT_EQ(Menu(), 0u) << "the menu goes with its box";
    EXPECT_EQ(windows.Capture(), 0u);
  }
}

TEST_F(EditMenuTest, PicksActLikeTheKeysOfTheBox) {
  struct Case {
    const char16_t* row;
    uint32_t selStart, selEnd;
    const char16_t* text;
    const char16_t* clipboard;
    std::pair<uint32_t, uint32_t> sel;
    const char* notes;
  };
  const Case cases[] = {
      {u"Cu&t", 0, 6, u"world", u"hello ", {0, 0}, "e EN_UPDATE\ne EN_CHANGE\n"},
      {u"&Copy", 0, 5, u"hello world", u"hello", {0, 5}, ""},
      {u"&Paste", 6, 11, u"hello clip", u"clip", {10, 10}, "e EN_UPDATE\ne EN_CHANGE\n"},
      {u"&Delete", 5, 11, u"hello", u"clip", {5, 5}, "e EN_UPDATE\ne EN_CHANGE\n"},
      {u"Select &All", 2, 2, u"hello world", u"clip", {0, 11}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    const WindowHandle e = Edit();
    driver.SetClipboardText(u"clip");
    windows.Send(e, EM_SETSEL, c.selStart, c.selEnd);
    const WindowHandle menu = RightClick(e);
    ASSERT_NE(menu, 0u);
    Pick(menu, c.row);
    EXPECT_EQ(Menu(), 0u);
    EXPECT_EQ(windows.Capture(), 0u);
    EXPECT_EQ(windows.Text(e), c.text);
    EXPECT_EQ(display.Clipboard(), c.clipboard);
    EXPECT_EQ(Sel(e), c.sel);
    EXPECT_EQ(Notes(), c.notes);
    windows.DestroyWindow(e);
  }
  // Undo takes back the last pick, as Ctrl+Z would.
  const WindowHandle e = Edit();
  windows.Send(e, EM_SETSEL, 0, 6);
  Pick(RightClick(e), u"&Delete");
  EXPECT_EQ(windows.Text(e), u"world");
  Pick(RightClick(e), u"&Undo");
  EXPECT_EQ(windows.Text(e), u"hello world");
  // A grey row does nothing and leaves the menu open.
  windows.Send(e, EM_SETSEL, 3, 3);
  const WindowHandle menu = RightClick(e);
  Pick(menu, u"Cu&t");
  EXPECT_EQ(Menu(), menu);
  EXPECT_EQ(windows.Text(e), u"hello world");
}

TEST_F(EditMenuTest, PicksPassThroughWhatStandsInFrontOfTheBox) {
  // A procedure in front that drops the paste character (a box that takes
  // no pastes) keeps the menu's Paste out as well; it sees the copy too.
  const WindowHandle e = Edit();
  std::vector<uintptr_t> chars;
  windows.AddProcedureHook(e, [&](WindowHandle h, uint32_t m, uintptr_t w, intptr_t l, intptr_t next) {
    if (m == WM_CHAR) {
      chars.push_back(w);
      if (w == 22) return intptr_t(0);
    }
    return windows.CallProcedure(next, h, m, w, l);
  });
  driver.SetClipboardText(u"pasted");
  windows.Send(e, EM_SETSEL, 0, 5);
  Pick(RightClick(e), u"&Paste");
  EXPECT_EQ(windows.Text(e), u"hello world");
  Pick(RightClick(e), u"&Copy");
  EXPECT_EQ(display.Clipboard(), u"hello");
  EXPECT_EQ(chars, (std::vector<uintptr_t>{22, 3}));

  // A procedure in front that answers the right click itself gets no menu.
  windows.AddProcedureHook(e, [&](WindowHandle h, uint32_t m, uintptr_t w, intptr_t l, intptr_t next) {
    if (m == WM_CONTEXTMENU) return intptr_t(0);
    return windows.CallProcedure(next, h, m, w, l);
  });
  EXPECT_EQ(RightClick(e), 0u);
}

TEST_F(EditMenuTest, KeysWorkTheMenuAndReachNothingBehindIt) {
  const WindowHandle e = Edit();
  std::vector<std::string> seen;
  windows.AddProcedureHook(e, [&](WindowHandle h, uint32_t m, uintptr_t w, intptr_t l, intptr_t next) {
    if (m == WM_KEYDOWN || m == WM_CHAR || m == WM_SYSKEYDOWN) seen.push_back(MessageName(m) + " " + std::to_string(w));
    return windows.CallProcedure(next, h, m, w, l);
  });
  struct Case {
    const char* what;
    std::function<void()> keys;
    bool open;  // still open afterwards
    const char16_t* text;
    std::pair<uint32_t, uint32_t> sel;
    size_t beeps;
  };
  const Case cases[] = {
      {"Escape closes", [&] { driver.Key(VK_ESCAPE); }, false, u"hello world", {0, 5}, 0},
      {"Alt closes", [&] { driver.Key(VK_MENU); }, false, u"hello world", {0, 5}, 0},
      {"a letter no row has beeps", [&] { driver.Type(u"z"); }, true, u"hello world", {0, 5}, 1},
      {"Down, Down, Enter picks the second row", [&] {
         driver.Key(VK_DOWN);
         driver.Key(VK_DOWN);
         driver.Key(VK_RETURN);
       }, false, u" world", {0, 0}, 0},
      {"End then Enter picks Select All", [&] {
         driver.Key(VK_END);
         driver.Key(VK_RETURN);
       }, false, u"hello world", {0, 11}, 0},
      {"Up from nothing wraps to the last row", [&] {
         driver.Key(VK_UP);
         driver.Key(VK_RETURN);
       }, false, u"hello world", {0, 11}, 0},
      {"Enter on a grey row only closes", [&] {
         driver.Key(VK_HOME);
         driver.Key(VK_RETURN);
       }, false, u"hello world", {0, 5}, 0},
      {"a mnemonic picks", [&] { driver.Type(u"d"); }, false, u" world", {0, 0}, 0},
      {"a capital mnemonic picks", [&] { driver.Type(u"C"); }, false, u"hello world", {0, 5}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    windows.SetText(e, u"hello world");
    windows.Send(e, EM_SETSEL, 0, 5);
    const size_t beeps = display.Beeps().size();
    const WindowHandle menu = RightClick(e);
    ASSERT_NE(menu, 0u);
    seen.clear();
    c.keys();
    Idle();
    EXPECT_EQ(Menu() != 0, c.open);
    EXPECT_EQ(windows.Text(e), c.text);
    EXPECT_EQ(Sel(e), c.sel);
    EXPECT_EQ(display.Beeps().size() - beeps, c.beeps);
    // Only the pick's own character reaches the box; no key does.
    for (const std::string& s : seen) {
      EXPECT_TRUE(s == "WM_CHAR 24" || s == "WM_CHAR 3" || s == "WM_CHAR 1") << s;
    }
    if (Menu()) driver.Key(VK_ESCAPE);
    Idle();
  }
  // After the menu, keys reach the box again.
  seen.clear();
  windows.SetText(e, u"");
  driver.Type(u"q");
  Idle();
  EXPECT_EQ(windows.Text(e), u"q");
  EXPECT_EQ(seen, (std::vector<std::string>{"WM_KEYDOWN 81", "WM_CHAR 113"}));
}

TEST_F(EditMenuTest, WaysTheMenuClosesAndWhereItOpens) {
  const WindowHandle e = Edit();
  const WindowHandle button = Make("b", u"Button", BS_PUSHBUTTON, RECT{10, 60, 110, 90}, u"Go", 7);
  Idle();
  notes.clear();
  // A press outside closes the menu and goes no further.
  ASSERT_NE(RightClick(e), 0u);
  ClickAt(button, 20, 10);
  EXPECT_EQ(Menu(), 0u);
  EXPECT_EQ(Notes(), "") << "the button was not clicked";
  EXPECT_EQ(windows.Focus(), e);
  // The box losing the focus closes it.
  ASSERT_NE(RightClick(e), 0u);
  windows.SetFocus(button);
  Idle();
  EXPECT_EQ(Menu(), 0u);
  EXPECT_EQ(windows.Capture(), 0u);
  // So does the program losing the display's focus.
  windows.SetFocus(e);
  ASSERT_NE(RightClick(e), 0u);
  driver.SetDisplayFocus(false);
  Idle();
  EXPECT_EQ(Menu(), 0u);
  driver.SetDisplayFocus(true);
  windows.SetFocus(button);
  Idle();
  notes.clear();
  // A right click on a box without the focus gives it the focus first.
  const WindowHandle menu = RightClick(e, 30, 5);
  ASSERT_NE(menu, 0u);
  EXPECT_EQ(windows.Focus(), e);
  EXPECT_EQ(Notes(), "e EN_SETFOCUS\n");
  const POINT click = windows.ClientToScreen(e, POINT{30, 5});
  EXPECT_EQ(windows.WindowRect(menu).left, click.x);
  EXPECT_EQ(windows.WindowRect(menu).top, click.y);
  // Hovering a row lights it, in the highlight colour.
  const RECT row = MenuControl(menu).ItemRect(3);
  const POINT over = windows.ClientToScreen(menu, POINT{row.left + 5, row.top + 2});
  driver.MovePointer(over.x, over.y);
  Idle();
  EXPECT_EQ(MenuControl(menu).Hot(), 3);
  const BackBuffer* buffer = windows.Buffer(menu);
  ASSERT_NE(buffer, nullptr);
  const uint32_t highlight = windows.SystemColor(COLOR_HIGHLIGHT);
  const uint32_t pixel = buffer->pixels[size_t(row.top + 2) * size_t(buffer->width) + size_t(row.left + 5)];
  EXPECT_EQ(pixel & 0xFFFFFF, ((highlight & 0xFF) << 16) | (highlight & 0xFF00) | ((highlight >> 16) & 0xFF));
  ASSERT_TRUE(driver.SavePng(menu, ::testing::TempDir() + "edit-menu.png"));
  driver.Key(VK_ESCAPE);
  Idle();

  // From the keyboard (no point): at the middle of the box. Near the
  // bottom right of the work area, it opens up and to the left.
  windows.Send(e, WM_CONTEXTMENU, e, MakeLParam(-1, -1));
  const RECT box = windows.WindowRect(e);
  const POINT middle = windows.ClientToScreen(e, POINT{windows.ClientRect(e).Width() / 2,
                                                        windows.ClientRect(e).Height() / 2});
  ASSERT_NE(Menu(), 0u);
  EXPECT_EQ(windows.WindowRect(Menu()).left, middle.x);
  EXPECT_LT(windows.WindowRect(Menu()).left, box.right);
  driver.Key(VK_ESCAPE);
  Idle();
  windows.Send(e, WM_CONTEXTMENU, e, MakeLParam(1910, 1030));
  const RECT flipped = windows.WindowRect(Menu());
  EXPECT_EQ(flipped.right, 1910);
  EXPECT_EQ(flipped.bottom, 1030);
  driver.Key(VK_ESCAPE);
  Idle();
  EXPECT_EQ(Menu(), 0u);
}

}  // namespace
}  // namespace bh::platform::test
