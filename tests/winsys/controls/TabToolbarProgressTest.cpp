// Tab controls (selection asked and refused, the display area), toolbars
// (button metrics, fitting buttons to a width, check buttons) and progress
// bars (clamping).
#include "tests/winsys/controls/ControlFixture.h"

namespace bh::platform::test {
namespace {

class TabToolbarProgressTest : public ControlFixture {
 protected:
  TabToolbarProgressTest() {
    On(dialog, [this](WindowHandle, uint32_t m, uintptr_t w, intptr_t l) -> std::optional<intptr_t> {
      if (m == WM_NOTIFY) {
        auto* h = reinterpret_cast<NMHDR*>(l);
        const intptr_t selected = windows.Send(h->hwndFrom, TCM_GETCURSEL, 0, 0);
        if (h->code == TCN_SELCHANGING) {
          notes.push_back("SELCHANGING sel " + std::to_string(selected));
          return refuse ? 1 : 0;
        }
        if (h->code == TCN_SELCHANGE) notes.push_back("SELCHANGE sel " + std::to_string(selected));
        return 0;
      }
      if (m == WM_COMMAND && windows.ClassName(WindowHandle(l)) == u"ToolbarWindow32") {
        notes.push_back("COMMAND " + std::to_string(LoWord(w)) + " checked " +
                        std::to_string(windows.Send(WindowHandle(l), TB_ISBUTTONCHECKED, LoWord(w), 0)));
        return 0;
      }
      return std::nullopt;
    });
    const ObjectHandle dc = graphics.CreateCompatibleDC(0);
    graphics.SelectObject(dc, graphics.GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW tm;
    graphics.GetTextMetrics(dc, tm);
    fontHeight = tm.tmHeight;
    SIZE size;
    graphics.GetTextExtentPoint(dc, u"Refresh", size);
    refreshWidth = size.cx;
    graphics.DeleteDC(dc);
  }
  void AddTab(WindowHandle tabs, const char16_t* title) {
    std::u16string text = title;
    TCITEMW item;
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    windows.Send(tabs, TCM_INSERTITEMW, uintptr_t(windows.Send(tabs, TCM_GETITEMCOUNT, 0, 0)),
                 reinterpret_cast<intptr_t>(&item));
  }

  bool refuse = false;
  int32_t fontHeight = 0;
  int32_t refreshWidth = 0;
};

TEST_F(TabToolbarProgressTest, TabClicksAskFirstAndMessagesSelectSilently) {
  const WindowHandle tabs = Make("tabs", u"SysTabControl32", 0, RECT{0, 0, 300, 200});
  EXPECT_EQ(windows.Send(tabs, TCM_GETCURSEL, 0, 0), -1);
  AddTab(tabs, u"General");
  EXPECT_EQ(windows.Send(tabs, TCM_GETCURSEL, 0, 0), 0) << "the first tab is selected";
  AddTab(tabs, u"Network");
  AddTab(tabs, u"Log");
  Idle();
  notes.clear();
  RECT third;
  windows.Send(tabs, TCM_GETITEMRECT, 2, reinterpret_cast<intptr_t>(&third));
  ClickAt(tabs, third.left + 3, third.top + 3);
  EXPECT_EQ(Notes(), "SELCHANGING sel 0\nSELCHANGE sel 2\n");
  refuse = true;
  ClickAt(tabs, 5, third.top + 3);
  EXPECT_EQ(Notes(), "SELCHANGING sel 2\n");
  EXPECT_EQ(windows.Send(tabs, TCM_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(windows.Send(tabs, TCM_SETCURSEL, 1, 0), 2);
  EXPECT_EQ(Notes(), "");

  // The display area and its inverse.
  const int32_t h = fontHeight + 6;
  RECT r{0, 0, 300, 200};
  windows.Send(tabs, TCM_ADJUSTRECT, 0, reinterpret_cast<intptr_t>(&r));
  EXPECT_EQ(r, (RECT{4, h + 4, 296, 196}));
  windows.Send(tabs, TCM_ADJUSTRECT, 1, reinterpret_cast<intptr_t>(&r));
  EXPECT_EQ(r, (RECT{0, 0, 300, 200}));

  windows.Send(tabs, TCM_DELETEALLITEMS, 0, 0);
  EXPECT_EQ(windows.Send(tabs, TCM_GETCURSEL, 0, 0), -1);
}

TEST_F(TabToolbarProgressTest, ToolbarMetricsAndButtonsFittedToTheWidth) {
  const WindowHandle bar = Make("toolbar", u"ToolbarWindow32", CCS_NORESIZE | CCS_NODIVIDER | CCS_NOPARENTALIGN,
                                RECT{0, 0, 316, 60});
  const ObjectHandle images = graphics.ImageListCreate(32, 32, ILC_COLOR32 | ILC_MASK, 1, 1);
  windows.Send(bar, TB_SETIMAGELIST, 0, intptr_t(images));
  windows.Send(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  std::u16string texts[3] = {u"Start", u"Refresh", u"Stop"};
  TBBUTTON buttons[5];
  const uint8_t styles[5] = {BTNS_BUTTON, BTNS_SEP, BTNS_CHECK, BTNS_SEP, BTNS_BUTTON};
  for (int i = 0, t = 0; i < 5; ++i) {
    buttons[i].iBitmap = styles[i] == BTNS_SEP ? 8 : i;
    buttons[i].idCommand = 1024 + i;
    buttons[i].fsState = TBSTATE_ENABLED;
    buttons[i].fsStyle = styles[i];
    if (styles[i] != BTNS_SEP) buttons[i].iString = reinterpret_cast<intptr_t>(texts[t++].c_str());
  }
  windows.Send(bar, TB_ADDBUTTONSW, 5, reinterpret_cast<intptr_t>(buttons));
  // Text below the image: max(image, widest text + 6) + 7 by image + 8 +
  // the font height.
  const int32_t width = std::max(32, refreshWidth + 6) + 7;
  const int32_t height = 32 + 8 + fontHeight;
  EXPECT_EQ(windows.Send(bar, TB_GETBUTTONSIZE, 0, 0), MakeLParam(width, height));
  SIZE max;
  windows.Send(bar, TB_GETMAXSIZE, 0, reinterpret_cast<intptr_t>(&max));
  EXPECT_EQ(max.cx, 3 * width + 16);
  EXPECT_EQ(max.cy, height);

  // Three buttons share what two separators leave of 316 px.
  const auto size = uintptr_t(windows.Send(bar, TB_GETBUTTONSIZE, 0, 0));
  const RECT client = windows.ClientRect(bar);
  const uint32_t each = uint32_t(client.right - 2 * 8) / 3;
  windows.Send(bar, TB_SETBUTTONSIZE, 0, MakeLParam(int32_t(each), HiWord(size)));
  EXPECT_EQ(LoWord(uintptr_t(windows.Send(bar, TB_GETBUTTONSIZE, 0, 0))), 100);
  windows.Send(bar, TB_GETMAXSIZE, 0, reinterpret_cast<intptr_t>(&max));
  EXPECT_EQ(max.cx, 316);
  RECT third;
  windows.Send(bar, TB_GETITEMRECT, 4, reinterpret_cast<intptr_t>(&third));
  EXPECT_EQ(third, (RECT{216, 0, 316, height}));

  // A check button is toggled before the parent hears of the click.
  Idle();
  notes.clear();
  ClickAt(bar, 150, 10);
  ClickAt(bar, 10, 10);
  driver.Advance(1000);
  ClickAt(bar, 150, 10);
  EXPECT_EQ(Notes(), "COMMAND 1026 checked 1\nCOMMAND 1024 checked 0\nCOMMAND 1026 checked 0\n");
  // A press released elsewhere does nothing; separators are not buttons.
  const POINT a = windows.ClientToScreen(bar, POINT{150, 10});
  driver.MovePointer(a.x, a.y);
  driver.Press();
  driver.MovePointer(a.x + 200, a.y);
  driver.Release();
  ClickAt(bar, 104, 10);
  EXPECT_EQ(Notes(), "");
  windows.Send(bar, TB_CHECKBUTTON, 1026, 1);
  EXPECT_EQ(windows.Send(bar, TB_ISBUTTONCHECKED, 1026, 0), 1);
  windows.Send(bar, TB_DELETEBUTTON, 1, 0);
  EXPECT_EQ(windows.Send(bar, TB_BUTTONCOUNT, 0, 0), 4);

  // Text beside the image: image + text + 13 wide.
  const WindowHandle list = Make("list", u"ToolbarWindow32", CCS_NORESIZE | TBSTYLE_LIST, RECT{0, 70, 316, 120});
  windows.Send(list, TB_SETIMAGELIST, 0, intptr_t(images));
  windows.Send(list, TB_ADDBUTTONSW, 1, reinterpret_cast<intptr_t>(&buttons[2]));
  EXPECT_EQ(LoWord(uintptr_t(windows.Send(list, TB_GETBUTTONSIZE, 0, 0))), 32 + refreshWidth + 13);
  Idle();
  graphics.ImageListDestroy(images);
}

TEST_F(TabToolbarProgressTest, ProgressPositionIsClamped) {
  const WindowHandle bar = Make("progress", u"msctls_progress32", 0, RECT{0, 0, 200, 20});
  windows.Send(bar, PBM_SETRANGE, 0, MakeLParam(0, 50));
  struct Case {
    int32_t set;
    intptr_t old;
    intptr_t now;
  };
  const Case cases[] = {{20, 0, 20}, {80, 20, 50}, {-5, 50, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(windows.Send(bar, PBM_SETPOS, uintptr_t(intptr_t(c.set)), 0), c.old) << c.set;
    EXPECT_EQ(windows.Send(bar, PBM_GETPOS, 0, 0), c.now) << c.set;
  }
  windows.Send(bar, PBM_SETRANGE32, 10, 20);
  EXPECT_EQ(windows.Send(bar, PBM_GETPOS, 0, 0), 10);
  // The toolkit's private number is a harmless query here.
  EXPECT_EQ(windows.Send(bar, WM_USER + 15, 0, 0), intptr_t(0xFF000000));
  Idle();
}

}  // namespace
}  // namespace bh::platform::test
