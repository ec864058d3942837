// Combo boxes with a drop-down list: picking and cancelling with the mouse
// and keys, the order of notifications, selection while closed, items with
// data only, and owner drawing.
#include <algorithm>

#include "tests/winsys/controls/ControlFixture.h"

namespace bh::platform::test {
namespace {

class ComboTest : public ControlFixture {
 protected:
  WindowHandle Combo(uint32_t style = CBS_DROPDOWNLIST | CBS_HASSTRINGS) {
    const WindowHandle c = Make("combo", u"ComboBox", style, RECT{10, 10, 160, 200}, u"", 9);
    for (const char16_t* s : {u"Apple", u"Banana", u"Blueberry", u"Cherry"}) {
      windows.Send(c, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(s));
    }
    Idle();
    notes.clear();
    return c;
  }
  WindowHandle List() const {
    for (WindowHandle h : windows.TopLevelWindows()) {
      if (windows.ClassName(h) == u"ComboLBox") return h;
    }
    return 0;
  }
  // Selection seen by the parent at each notification.
  void WatchSelection(WindowHandle c) {
    On(dialog, [this, c](WindowHandle, uint32_t m, uintptr_t w, intptr_t) -> std::optional<intptr_t> {
      if (m == WM_COMMAND) {
        notes.push_back(CodeName(c, HiWord(w)) + " " + std::to_string(windows.Send(c, CB_GETCURSEL, 0, 0)));
      }
      return std::nullopt;
    });
  }
};

TEST_F(ComboTest, PickWithTheMouseNotifiesWithTheNewSelection) {
  const WindowHandle c = Combo();
  WatchSelection(c);
  windows.Send(c, CB_SETCURSEL, 0, 0);
  EXPECT_EQ(Notes(), "") << "CB_SETCURSEL does not notify";
  ClickAt(c, 20, 5);
  const WindowHandle list = List();
  ASSERT_NE(list, 0u);
  EXPECT_TRUE(windows.IsVisible(list));
  EXPECT_EQ(windows.Send(c, CB_GETDROPPEDSTATE, 0, 0), 1);
  EXPECT_EQ(windows.Focus(), c) << "the list takes no focus";
  EXPECT_EQ(windows.WindowRect(list).left, windows.WindowRect(c).left);
  const int32_t itemHeight = int32_t(windows.Send(c, CB_GETITEMHEIGHT, 0, 0));
  ClickAt(list, 10, 2 * itemHeight + itemHeight / 2);
  EXPECT_EQ(Notes(), "CBN_SETFOCUS 0\nCBN_DROPDOWN 0\nCBN_SELCHANGE 2\nCBN_SELENDOK 2\nCBN_CLOSEUP 2\n");
  EXPECT_EQ(List(), 0u);
  EXPECT_EQ(windows.Capture(), 0u);
  std::u16string text(32, u'\0');
  text.resize(size_t(windows.Send(c, CB_GETLBTEXT, 2, reinterpret_cast<intptr_t>(text.data()))));
  EXPECT_EQ(text, u"Blueberry");
  EXPECT_EQ(windows.Send(c, CB_GETLBTEXTLEN, 2, 0), 9);
  EXPECT_EQ(windows.Send(c, CB_GETLBTEXTLEN, 4, 0), CB_ERR);
}

TEST_F(ComboTest, CancelLeavesTheSelection) {
  const WindowHandle c = Combo();
  WatchSelection(c);
  windows.Send(c, CB_SETCURSEL, 1, 0);
  windows.SetFocus(c);
  Idle();
  notes.clear();
  struct Case {
    const char* what;
    std::function<void()> cancel;
  };
  const Case cases[] = {
      {"a click outside", [&] { ClickAt(dialog, 300, 250); }},
      {"a click on the field", [&] { ClickAt(c, 20, 5); }},
      {"Escape after moving in the list", [&] {
         driver.Key(VK_DOWN);
         driver.Key(VK_ESCAPE);
         Idle();
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    driver.Advance(1000);
    ClickAt(c, 20, 5);
    ASSERT_NE(List(), 0u);
    k.cancel();
    EXPECT_EQ(Notes(), "CBN_DROPDOWN 1\nCBN_SELENDCANCEL 1\nCBN_CLOSEUP 1\n");
    EXPECT_EQ(List(), 0u);
  }
  // Keys in the open list: Down twice then Enter picks.
  driver.Key(VK_F4);
  driver.Key(VK_DOWN);
  driver.Key(VK_DOWN);
  driver.Key(VK_RETURN);
  Idle();
  EXPECT_EQ(Notes(), "CBN_DROPDOWN 1\nCBN_SELCHANGE 3\nCBN_SELENDOK 3\nCBN_CLOSEUP 3\n");
}

TEST_F(ComboTest, ClosedBoxSelectsWithArrowsAndLetters) {
  const WindowHandle c = Combo();
  WatchSelection(c);
  windows.SetFocus(c);
  Idle();
  notes.clear();
  struct Case {
    std::function<void()> keys;
    const char* notes;
  };
  const Case cases[] = {
      {[&] { driver.Key(VK_DOWN); }, "CBN_SELCHANGE 0\n"},
      {[&] { driver.Key(VK_UP); }, ""},  // already first
      {[&] { driver.Type(u"b"); }, "CBN_SELCHANGE 1\n"},
      {[&] { driver.Type(u"b"); }, "CBN_SELCHANGE 2\n"},
      {[&] { driver.Type(u"B"); }, "CBN_SELCHANGE 1\n"},  // wraps around
      {[&] { driver.Key(VK_END); }, "CBN_SELCHANGE 3\n"},
      {[&] { driver.Type(u"z"); }, ""},
      {[&] { driver.Key(VK_HOME); }, "CBN_SELCHANGE 0\n"},
  };
  for (const Case& k : cases) {
    k.keys();
    Idle();
    EXPECT_EQ(Notes(), k.notes);
  }
  // A command posted to the box itself changes nothing.
  windows.Post(c, WM_COMMAND, 0, 0);
  Idle();
  EXPECT_EQ(Notes(), "");
  EXPECT_EQ(windows.Send(c, CB_GETCURSEL, 0, 0), 0);
}

TEST_F(ComboTest, ItemsAndOwnerDrawing) {
  std::vector<std::string> draws;
  int measures = 0;
  On(dialog, [&](WindowHandle, uint32_t m, uintptr_t, intptr_t l) -> std::optional<intptr_t> {
    if (m == WM_MEASUREITEM) {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
      EXPECT_EQ(measure->CtlType, ODT_COMBOBOX);
      measure->itemHeight = measure->itemID == uint32_t(-1) ? 24 : 18;
      ++measures;
      return 1;
    }
    if (m == WM_DRAWITEM) {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
      draws.push_back(std::to_string(int32_t(item->itemID)) + ":" + std::to_string(item->itemData) +
                      ((item->itemState & ODS_COMBOBOXEDIT) ? " field" : "") +
                      ((item->itemState & ODS_SELECTED) ? " selected" : ""));
      return 1;
    }
    return std::nullopt;
  });
  const WindowHandle c =
      Make("combo", u"ComboBox", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, RECT{10, 10, 160, 200}, u"", 9);
  EXPECT_EQ(measures, 2);
  EXPECT_EQ(windows.Send(c, CB_GETITEMHEIGHT, uintptr_t(-1), 0), 24);
  EXPECT_EQ(windows.Send(c, CB_GETITEMHEIGHT, 0, 0), 18);
  // Without strings, the added value is the item's data.
  EXPECT_EQ(windows.Send(c, CB_ADDSTRING, 0, 111), 0);
  EXPECT_EQ(windows.Send(c, CB_ADDSTRING, 0, 333), 1);
  EXPECT_EQ(windows.Send(c, CB_INSERTSTRING, 1, 222), 1);
  EXPECT_EQ(windows.Send(c, CB_INSERTSTRING, uintptr_t(-1), 444), 3);
  EXPECT_EQ(windows.Send(c, CB_GETITEMDATA, 2, 0), 333);
  EXPECT_EQ(windows.Send(c, CB_DELETESTRING, 3, 0), 3);
  EXPECT_EQ(windows.Send(c, CB_DELETESTRING, 3, 0), CB_ERR);
  windows.Send(c, CB_SETCURSEL, 1, 0);
  Idle();
  EXPECT_EQ(draws, (std::vector<std::string>{"1:222 field"}));
  draws.clear();
  windows.SetFocus(c);
  Idle();
  EXPECT_EQ(draws, (std::vector<std::string>{"1:222 field selected"}));
  draws.clear();
  windows.Send(c, CB_SHOWDROPDOWN, 1, 0);
  Idle();
  std::sort(draws.begin(), draws.end());
  EXPECT_EQ(draws, (std::vector<std::string>{"0:111", "1:222 field", "1:222 selected", "2:333"}))
      << "the field shows unselected while the list is open";
  windows.Send(c, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(windows.Send(c, CB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(windows.Send(c, CB_GETCURSEL, 0, 0), CB_ERR);
  windows.DestroyWindow(c);
  EXPECT_EQ(List(), 0u) << "the open list goes with the box";
}

TEST_F(ComboTest, ListLongerThanItsRowsScrolls) {
  const WindowHandle c = Combo();
  WatchSelection(c);
  windows.Send(c, CB_SETMINVISIBLE, 2, 0);
  windows.Send(c, CB_SETCURSEL, 3, 0);
  ClickAt(c, 20, 5);
  const WindowHandle list = List();
  ASSERT_NE(list, 0u);
  const int32_t itemHeight = int32_t(windows.Send(c, CB_GETITEMHEIGHT, 0, 0));
  EXPECT_EQ(windows.ClientRect(list).Height(), 2 * itemHeight);
  EXPECT_FALSE(windows.ScrollBarRect(list, SB_VERT).Empty());
  EXPECT_EQ(windows.GetScrollPos(list, SB_VERT), 2) << "opened on the selection";
  // Keys keep the hot item in view; the bar follows.
  for (uint32_t key : {VK_UP, VK_UP, VK_UP}) driver.Key(key);
  Idle();
  EXPECT_EQ(windows.GetScrollPos(list, SB_VERT), 0);
  // The bar's messages scroll; a click picks by the row shown.
  windows.Send(list, WM_VSCROLL, MakeWParam(SB_LINEDOWN, 0), 0);
  EXPECT_EQ(windows.GetScrollPos(list, SB_VERT), 1);
  windows.Send(list, WM_VSCROLL, MakeWParam(SB_BOTTOM, 0), 0);
  EXPECT_EQ(windows.GetScrollPos(list, SB_VERT), 2);
  // The list holds the mouse, yet its bar's arrows work and keep it open.
  const RECT bar = windows.ScrollBarRect(list, SB_VERT);
  const RECT frame = windows.WindowRect(list);
  const auto pressBar = [&](int32_t y) {
    driver.Click(frame.left + bar.left + bar.Width() / 2, frame.top + y);
    Idle();
  };
  notes.clear();
  pressBar(bar.top + 2);
  EXPECT_EQ(windows.GetScrollPos(list, SB_VERT), 1);
  EXPECT_EQ(List(), list) << "a press on the bar does not close the list";
  EXPECT_EQ(windows.Capture(), list);
  pressBar(bar.bottom - 3);
  EXPECT_EQ(windows.GetScrollPos(list, SB_VERT), 2);
  EXPECT_EQ(Notes(), "");
  notes.clear();
  ClickAt(list, 10, itemHeight / 2);
  EXPECT_EQ(Notes(), "CBN_SELCHANGE 2\nCBN_SELENDOK 2\nCBN_CLOSEUP 2\n");
  // A list that fits has no bar.
  windows.Send(c, CB_SETMINVISIBLE, 30, 0);
  ClickAt(c, 20, 5);
  ASSERT_NE(List(), 0u);
  EXPECT_TRUE(windows.ScrollBarRect(List(), SB_VERT).Empty());
}

TEST_F(ComboTest, DropDownHasAnEditField) {
  const WindowHandle c = Combo(CBS_DROPDOWN | CBS_HASSTRINGS);
  WatchSelection(c);
  const std::vector<WindowHandle> children = windows.Children(c);
  ASSERT_EQ(children.size(), 1u);
  const WindowHandle edit = children[0];
  EXPECT_EQ(windows.ClassName(edit), u"Edit");
  // Focus goes to the field; typing tells the parent of edits, not picks.
  windows.SetFocus(c);
  Idle();
  EXPECT_EQ(windows.Focus(), edit);
  driver.Type(u"Ki");
  Idle();
  EXPECT_EQ(Notes(),
            "CBN_SETFOCUS -1\nCBN_EDITUPDATE -1\nCBN_EDITCHANGE -1\nCBN_EDITUPDATE -1\nCBN_EDITCHANGE -1\n");
  EXPECT_EQ(windows.Text(c), u"Ki");
  // Down in the field selects the next item and writes it, selected.
  driver.Key(VK_DOWN);
  Idle();
  EXPECT_EQ(Notes(), "CBN_SELCHANGE 0\n");
  EXPECT_EQ(windows.Text(c), u"Apple");
  uint32_t start = 1;
  uint32_t end = 0;
  windows.Send(edit, EM_GETSEL, reinterpret_cast<uintptr_t>(&start), reinterpret_cast<intptr_t>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 5u);
  // The arrow opens the list; a pick fills the field.
  const RECT client = windows.ClientRect(c);
  ClickAt(c, client.right - 5, 5);
  const WindowHandle list = List();
  ASSERT_NE(list, 0u);
  const int32_t itemHeight = int32_t(windows.Send(c, CB_GETITEMHEIGHT, 0, 0));
  ClickAt(list, 10, 3 * itemHeight + itemHeight / 2);
  EXPECT_EQ(Notes(), "CBN_DROPDOWN 0\nCBN_SELCHANGE 3\nCBN_SELENDOK 3\nCBN_CLOSEUP 3\n");
  EXPECT_EQ(windows.Text(c), u"Cherry");
  // WM_SETTEXT on the box writes the field without edit notifications.
  windows.SetText(c, u"typed");
  EXPECT_EQ(windows.Text(edit), u"typed");
  EXPECT_EQ(Notes(), "");
}

TEST_F(ComboTest, SizingTheBoxMovesItsFieldAndItsOpenList) {
  const WindowHandle c = Combo(CBS_DROPDOWN | CBS_HASSTRINGS);
  WatchSelection(c);
  const WindowHandle edit = windows.Children(c)[0];
  ClickAt(c, windows.ClientRect(c).right - 5, 5);
  const WindowHandle list = List();
  ASSERT_NE(list, 0u);
  const int32_t field = int32_t(windows.Send(c, CB_GETITEMHEIGHT, uintptr_t(-1), 0));
  const int32_t listHeight = windows.WindowRect(list).Height();
  notes.clear();
  // The edit box sits inside the sunken edge, left of the 17-pixel arrow;
  // the list stays open under the field, as wide as the box.
  struct Case {
    RECT rect;  // in the dialog
    int32_t editWidth;
  };
  const Case cases[] = {
      {RECT{10, 10, 260, 200}, 227},  // wider
      {RECT{10, 10, 90, 200}, 57},    // narrower
      {RECT{40, 30, 200, 200}, 137},  // moved as well
      {RECT{40, 30, 50, 200}, 1},     // narrower than the arrow: the field keeps a pixel
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.editWidth);
    windows.MoveWindow(c, k.rect.left, k.rect.top, k.rect.Width(), k.rect.Height(), true);
    Idle();
    const RECT box = windows.WindowRect(c);
    const POINT editAt = windows.ClientToScreen(c, POINT{3, 3});
    EXPECT_EQ(windows.WindowRect(edit), (RECT{editAt.x, editAt.y, editAt.x + k.editWidth, editAt.y + field - 6}));
    EXPECT_EQ(List(), list);
    EXPECT_EQ(windows.WindowRect(list), (RECT{box.left, box.top + field, box.right, box.top + field + listHeight}));
    EXPECT_EQ(Notes(), "") << "sizing tells nobody";
  }
  // A taller field moves the edit box and the list down with it.
  windows.Send(c, CB_SETITEMHEIGHT, uintptr_t(-1), 30);
  Idle();
  EXPECT_EQ(windows.WindowRect(edit).Height(), 24);
  EXPECT_EQ(windows.WindowRect(list).top, windows.WindowRect(c).top + 30);
  // The list still picks by the rows it shows where it is now.
  windows.MoveWindow(c, 10, 10, 150, 190, true);
  Idle();
  const int32_t itemHeight = int32_t(windows.Send(c, CB_GETITEMHEIGHT, 0, 0));
  ClickAt(list, 10, itemHeight + itemHeight / 2);
  EXPECT_EQ(Notes(), "CBN_SELCHANGE 1\nCBN_SELENDOK 1\nCBN_CLOSEUP 1\n");
  EXPECT_EQ(windows.Text(c), u"Banana");
}

}  // namespace
}  // namespace bh::platform::test
