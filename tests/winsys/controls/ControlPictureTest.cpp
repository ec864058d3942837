// A dialog-like window with one control of each kind, painted headless and
// saved as a PNG (kept in the test's temporary folder for a look).
#include "tests/winsys/controls/ControlFixture.h"

namespace bh::platform::test {
namespace {

class ControlPictureTest : public ControlFixture {};

TEST_F(ControlPictureTest, DialogPaintsEveryControl) {
  windows.MoveWindow(dialog, 100, 100, 360, 240, true);
  Make("label", u"Static", 0, RECT{12, 14, 80, 32}, u"&Name:");
  const WindowHandle edit =
      Make("edit", u"Edit", WS_BORDER | ES_AUTOHSCROLL, RECT{84, 10, 340, 34}, u"Selected text here");
  const WindowHandle one = Make("one", u"Button", BS_AUTORADIOBUTTON | WS_GROUP, RECT{20, 64, 190, 84}, u"Fast");
  Make("two", u"Button", BS_AUTORADIOBUTTON, RECT{20, 88, 190, 108}, u"Careful");
  const WindowHandle check = Make("check", u"Button", BS_AUTOCHECKBOX | WS_GROUP, RECT{20, 112, 190, 132}, u"Log");
  // Siblings created later lie below: the group box goes under its radios.
  Make("group", u"Button", BS_GROUPBOX, RECT{10, 44, 200, 140}, u"Mode");
  const WindowHandle notes =
      Make("notes", u"Edit", WS_BORDER | ES_MULTILINE, RECT{210, 50, 340, 140}, u"First line\r\nSecond\r\nThird");
  Make("count", u"Edit", WS_BORDER | ES_NUMBER, RECT{10, 150, 80, 174});
  const WindowHandle spin = Make("spin", u"msctls_updown32", UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT,
                                 RECT{0, 0, 16, 24});
  windows.Send(spin, UDM_SETRANGE32, 0, 99999);
  windows.Send(spin, UDM_SETPOS32, 0, 12345);
  const WindowHandle track = Make("track", u"msctls_trackbar32", 0, RECT{100, 146, 340, 180});
  windows.Send(track, TBM_SETPOS, 1, 30);
  const WindowHandle combo = Make("combo", u"ComboBox", CBS_DROPDOWNLIST | CBS_HASSTRINGS, RECT{10, 192, 160, 300});
  windows.Send(combo, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(u"Every day"));
  windows.Send(combo, CB_SETCURSEL, 0, 0);
  Make("ok", u"Button", BS_DEFPUSHBUTTON, RECT{180, 190, 260, 216}, u"OK");
  const WindowHandle cancel = Make("cancel", u"Button", BS_PUSHBUTTON, RECT{264, 190, 344, 216}, u"Cancel");
  windows.Send(one, BM_SETCHECK, BST_CHECKED, 0);
  windows.Send(check, BM_SETCHECK, BST_CHECKED, 0);
  windows.Send(cancel, BM_SETSTATE, 1, 0);
  windows.EnableWindow(notes, false);
  windows.SetFocus(edit);
  windows.Send(edit, EM_SETSEL, 0, 8);
  Idle();

  const BackBuffer* buffer = windows.Buffer(dialog);
  ASSERT_NE(buffer, nullptr);
  auto pixel = [&](WindowHandle h, int32_t x, int32_t y) {
    const POINT at = windows.ClientToScreen(h, POINT{x, y});
    const POINT origin = windows.ClientToScreen(dialog, POINT{0, 0});
    return buffer->pixels[size_t(at.y - origin.y) * size_t(buffer->width) + size_t(at.x - origin.x)] & 0xFFFFFF;
  };
  // The selection band is in the highlight colour; the rest of the edit is
  // the window colour.
  const uint32_t highlight = windows.SystemColor(COLOR_HIGHLIGHT);
  const uint32_t highlightPixel =
      ((highlight & 0xFF) << 16) | (highlight & 0xFF00) | ((highlight >> 16) & 0xFF);
  RECT format;
  windows.Send(edit, EM_GETRECT, 0, reinterpret_cast<intptr_t>(&format));
  EXPECT_EQ(pixel(edit, format.left + 1, format.top + 1), highlightPixel);
  EXPECT_EQ(pixel(edit, format.right - 2, format.top + 1), 0xFFFFFFu);

  const std::string path = ::testing::TempDir() + "controls-dialog.png";
  ASSERT_TRUE(driver.SavePng(dialog, path));
  std::printf("dialog picture: %s\n", path.c_str());
}

TEST_F(ControlPictureTest, ListTabsToolbarAndProgressPaint) {
  windows.MoveWindow(dialog, 100, 100, 420, 330, true);
  const WindowHandle bar = Make("toolbar", u"ToolbarWindow32", CCS_NORESIZE | TBSTYLE_LIST, RECT{12, 30, 400, 60});
  std::u16string names[2] = {u"Add", u"Remove"};
  TBBUTTON buttons[3];
  buttons[0].iString = reinterpret_cast<intptr_t>(names[0].c_str());
  buttons[1].fsStyle = BTNS_SEP;
  buttons[2].iString = reinterpret_cast<intptr_t>(names[1].c_str());
  buttons[2].fsState = TBSTATE_ENABLED | TBSTATE_CHECKED;
  buttons[2].fsStyle = BTNS_CHECK;
  buttons[0].fsState = TBSTATE_ENABLED;
  buttons[0].iBitmap = buttons[2].iBitmap = I_IMAGENONE;
  windows.Send(bar, TB_ADDBUTTONSW, 3, reinterpret_cast<intptr_t>(buttons));
  const WindowHandle list =
      Make("list", u"SysListView32", LVS_REPORT | LVS_SHOWSELALWAYS, RECT{12, 64, 400, 260}, u"", 0);
  windows.Send(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
  for (int c = 0; c < 2; ++c) {
    std::u16string title = c == 0 ? u"Site" : u"Requests";
    LVCOLUMNW column;
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = title.data();
    column.cx = c == 0 ? 200 : 300;
    windows.Send(list, LVM_INSERTCOLUMNW, uintptr_t(c), reinterpret_cast<intptr_t>(&column));
  }
  HDITEMW sort;
  sort.mask = HDI_FORMAT;
  sort.fmt = HDF_STRING | HDF_SORTDOWN;
  windows.Send(WindowHandle(windows.Send(list, LVM_GETHEADER, 0, 0)), HDM_SETITEMW, 0,
               reinterpret_cast<intptr_t>(&sort));
  for (int i = 0; i < 20; ++i) {
    std::u16string text = u"site" + std::u16string(1, char16_t(u'a' + i)) + u".example";
    LVITEMW item;
    item.mask = LVIF_TEXT | (i == 1 ? LVIF_STATE : 0);
    item.iItem = i;
    item.pszText = text.data();
    item.state = item.stateMask = LVIS_SELECTED;
    windows.Send(list, LVM_INSERTITEMW, 0, reinterpret_cast<intptr_t>(&item));
    std::u16string count = std::u16string(1, char16_t(u'1' + i % 9)) + u"00";
    item.mask = LVIF_TEXT;
    item.iSubItem = 1;
    item.pszText = count.data();
    windows.Send(list, LVM_SETITEMW, 0, reinterpret_cast<intptr_t>(&item));
  }
  const WindowHandle progress = Make("progress", u"msctls_progress32", 0, RECT{12, 270, 400, 290});
  windows.Send(progress, PBM_SETPOS, 50, 0);
  // Created last, the tab control lies below the controls on it.
  const WindowHandle tabs = Make("tabs", u"SysTabControl32", 0, RECT{4, 4, 416, 326});
  for (const char16_t* title : {u"Sites", u"Log"}) {
    std::u16string text = title;
    TCITEMW item;
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    windows.Send(tabs, TCM_INSERTITEMW, 9, reinterpret_cast<intptr_t>(&item));
  }
  Idle();

  const BackBuffer* buffer = windows.Buffer(dialog);
  ASSERT_NE(buffer, nullptr);
  auto pixel = [&](WindowHandle h, int32_t x, int32_t y) {
    const POINT at = windows.ClientToScreen(h, POINT{x, y});
    const POINT origin = windows.ClientToScreen(dialog, POINT{0, 0});
    return buffer->pixels[size_t(at.y - origin.y) * size_t(buffer->width) + size_t(at.x - origin.x)] & 0xFFFFFF;
  };
  auto rgb = [](uint32_t colorref) {
    return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
  };
  // The selected row keeps a band (grey without the focus) across both
  // columns; the other rows are the window colour.
  RECT second;
  second.left = LVIR_BOUNDS;
  windows.Send(list, LVM_GETITEMRECT, 1, reinterpret_cast<intptr_t>(&second));
  EXPECT_EQ(pixel(list, 2, second.top + 1), rgb(windows.SystemColor(COLOR_BTNFACE)));
  EXPECT_EQ(pixel(list, 340, second.top + 1), rgb(windows.SystemColor(COLOR_BTNFACE)));
  EXPECT_EQ(pixel(list, 2, second.bottom + 1), 0xFFFFFFu);
  // Half the progress bar is filled.
  EXPECT_EQ(pixel(progress, 100, 10), rgb(windows.SystemColor(COLOR_HIGHLIGHT)));
  EXPECT_EQ(pixel(progress, 300, 10), rgb(windows.SystemColor(COLOR_BTNFACE)));

  const std::string path = ::testing::TempDir() + "controls-list.png";
  ASSERT_TRUE(driver.SavePng(dialog, path));
  std::printf("list picture: %s\n", path.c_str());
}

}  // namespace
}  // namespace bh::platform::test
