// List views in report mode with their header: owner data of a million
// rows, geometry and hit tests, scrolling, the order of item notifications
// for clicks and keys, column clicks, divider drags and reordering.
#include "tests/winsys/controls/ControlFixture.h"

namespace bh::platform::test {
namespace {

std::string StateText(uint32_t s) { return std::to_string(s); }

class ListViewTest : public ControlFixture {
 protected:
  ListViewTest() {
    On(dialog, [this](WindowHandle, uint32_t m, uintptr_t, intptr_t l) -> std::optional<intptr_t> {
      if (m == WM_DRAWITEM) {
        const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
        EXPECT_EQ(d->CtlType, ODT_LISTVIEW);
        EXPECT_EQ(d->hwndItem, list);
        drawn.push_back(std::to_string(d->itemID) + ((d->itemState & ODS_SELECTED) ? "s" : "") + "@" +
                        std::to_string(d->rcItem.top));
        return 1;
      }
      if (m != WM_NOTIFY) return std::nullopt;
      auto* h = reinterpret_cast<NMHDR*>(l);
      const std::string from = NameOf(h->hwndFrom);
      switch (h->code) {
        case LVN_ITEMCHANGED: {
          auto* n = reinterpret_cast<NMLISTVIEW*>(l);
          // The list already shows the new state while it notifies.
          const auto now = uint32_t(windows.Send(list, LVM_GETITEMSTATE, uintptr_t(std::max(0, n->iItem)),
                                                 LVIS_SELECTED | LVIS_FOCUSED));
          notes.push_back("CHANGED(" + std::to_string(n->iItem) + "," + StateText(n->uOldState) + "->" +
                          StateText(n->uNewState) + (n->iItem >= 0 && now != n->uNewState ? " stale" : "") + ")");
          break;
        }
        case LVN_COLUMNCLICK:
          notes.push_back("COLUMNCLICK(" + std::to_string(reinterpret_cast<NMLISTVIEW*>(l)->iSubItem) + ")");
          break;
        case LVN_ITEMACTIVATE:
          notes.push_back("ACTIVATE(" + std::to_string(reinterpret_cast<NMITEMACTIVATE*>(l)->iItem) + ")");
          break;
        case NM_CLICK:
        case NM_RCLICK:
        case NM_DBLCLK:
          notes.push_back(std::string(h->code == NM_CLICK ? "CLICK(" : h->code == NM_RCLICK ? "RCLICK(" : "DBLCLK(") +
                          std::to_string(reinterpret_cast<NMITEMACTIVATE*>(l)->iItem) + ")");
          break;
        case LVN_GETDISPINFOW: {
          auto* d = reinterpret_cast<NMLVDISPINFOW*>(l);
          ++dispInfos;
          maxAsked = std::max(maxAsked, d->item.iItem);
          const std::u16string text = u"r" + std::u16string(1, char16_t(u'0' + d->item.iItem % 10));
          std::copy(text.begin(), text.end(), d->item.pszText);
          d->item.pszText[text.size()] = 0;
          break;
        }
        case HDN_ITEMCHANGINGW:
          notes.push_back(from + " HDN_ITEMCHANGING(" +
                          std::to_string(reinterpret_cast<NMHEADERW*>(l)->pitem->cxy) + ")");
          return refuseWidth ? 1 : 0;
        case HDN_ITEMCLICKW:
          notes.push_back(from + " HDN_ITEMCLICK(" + std::to_string(reinterpret_cast<NMHEADERW*>(l)->iItem) + ")");
          break;
        case HDN_DIVIDERDBLCLICKW:
          notes.push_back(from + " HDN_DIVIDERDBLCLICK");
          return refuseAutoSize ? 1 : 0;
        case HDN_BEGINDRAG:
          notes.push_back(from + " HDN_BEGINDRAG");
          return refuseDrag ? 1 : 0;
        case HDN_ENDDRAG:
          notes.push_back(from + " HDN_ENDDRAG(" + std::to_string(reinterpret_cast<NMHEADERW*>(l)->pitem->iOrder) +
                          ")");
          break;
      }
      return 0;
    });
  }

  void MakeList(uint32_t style, int32_t rows) {
    list = Make("list", u"SysListView32", LVS_REPORT | style, RECT{0, 0, 300, 200}, u"", 7);
    header = WindowHandle(windows.Send(list, LVM_GETHEADER, 0, 0));
    driver.Name(header, "header");
    names["header"] = header;
    AddColumn(0, u"Name", 100);
    AddColumn(1, u"Size", 150);
    if (style & LVS_OWNERDATA) {
      windows.Send(list, LVM_SETITEMCOUNT, uintptr_t(rows), 0);
    } else {
      for (int32_t i = 0; i < rows; ++i) {
        std::u16string text = u"item" + std::u16string(1, char16_t(u'0' + i));
        LVITEMW item;
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = text.data();
        windows.Send(list, LVM_INSERTITEMW, 0, reinterpret_cast<intptr_t>(&item));
      }
    }
    Idle();
    const ObjectHandle dc = graphics.CreateCompatibleDC(0);
    graphics.SelectObject(dc, graphics.GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW tm;
    graphics.GetTextMetrics(dc, tm);
    graphics.DeleteDC(dc);
    row = tm.tmHeight + 2;
    headerHeight = tm.tmHeight + 8;
    notes.clear();
  }
  void AddColumn(int at, const char16_t* title, int32_t width) {
    std::u16string text = title;
    LVCOLUMNW column;
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = text.data();
    column.cx = width;
    windows.Send(list, LVM_INSERTCOLUMNW, uintptr_t(at), reinterpret_cast<intptr_t>(&column));
  }
  RECT ItemRect(int32_t index) {
    RECT r;
    r.left = LVIR_BOUNDS;
    windows.Send(list, LVM_GETITEMRECT, uintptr_t(index), reinterpret_cast<intptr_t>(&r));
    return r;
  }
  int32_t Hit(int32_t x, int32_t y, uint32_t* flags = nullptr) {
    LVHITTESTINFO info;
    info.pt = POINT{x, y};
    const auto index = int32_t(windows.Send(list, LVM_HITTEST, 0, reinterpret_cast<intptr_t>(&info)));
    if (flags) *flags = info.flags;
    EXPECT_EQ(index, info.iItem);
    return index;
  }
  intptr_t Top() { return windows.Send(list, LVM_GETTOPINDEX, 0, 0); }
  // A press and release at a point of the list, with keys held.
  void ClickRow(int32_t index, uint32_t modifiers = 0, bool twice = false) {
    if (modifiers & HeadlessDriver::kControl) driver.KeyDown(VK_CONTROL);
    if (modifiers & HeadlessDriver::kShift) driver.KeyDown(VK_SHIFT);
    const RECT r = ItemRect(index);
    ClickAt(list, 20, r.top + 2);
    if (twice) ClickAt(list, 20, r.top + 2);
    if (modifiers & HeadlessDriver::kShift) driver.KeyUp(VK_SHIFT);
    if (modifiers & HeadlessDriver::kControl) driver.KeyUp(VK_CONTROL);
    Idle();
  }
  void Drag(WindowHandle h, POINT from, POINT to) {
    driver.Advance(1000);  // no double click with the last press
    POINT a = windows.ClientToScreen(h, from);
    POINT b = windows.ClientToScreen(h, to);
    driver.MovePointer(a.x, a.y);
    driver.Press();
    Idle();
    driver.MovePointer((a.x + b.x) / 2, b.y);
    Idle();
    driver.MovePointer(b.x, b.y);
    Idle();
    driver.Release();
    Idle();
  }

  WindowHandle list = 0;
  WindowHandle header = 0;
  int32_t row = 0;
  int32_t headerHeight = 0;
  int dispInfos = 0;
  int32_t maxAsked = -1;
  bool refuseWidth = false;
  bool refuseAutoSize = false;
  bool refuseDrag = false;
  std::vector<std::string> drawn;
};

TEST_F(ListViewTest, OwnerDataMillionRowsHasConstantGeometry) {
  MakeList(LVS_OWNERDATA, 1000000);
  EXPECT_EQ(windows.Send(list, LVM_GETITEMCOUNT, 0, 0), 1000000);
  // The vertical bar came with the rows; the columns fit the width.
  EXPECT_EQ(windows.ClientRect(list), (RECT{0, 0, 283, 200}));
  EXPECT_EQ(windows.WindowRect(header).bottom - windows.WindowRect(header).top, headerHeight);
  const int32_t page = (200 - headerHeight) / row;
  EXPECT_EQ(windows.Send(list, LVM_GETCOUNTPERPAGE, 0, 0), page);
  EXPECT_EQ(ItemRect(0), (RECT{0, headerHeight, 250, headerHeight + row}));
  // Only the rows on screen were asked for.
  EXPECT_LE(maxAsked, page);

  windows.Send(list, LVM_ENSUREVISIBLE, 999999, 0);
  Idle();
  EXPECT_EQ(Top(), 1000000 - page);
  EXPECT_EQ(ItemRect(999999), (RECT{0, headerHeight + (page - 1) * row, 250, headerHeight + page * row}));
  EXPECT_EQ(ItemRect(0).top, headerHeight - (1000000 - page) * row);
  dispInfos = 0;
  windows.Send(list, WM_VSCROLL, SB_PAGEUP, 0);
  Idle();
  EXPECT_EQ(Top(), 1000000 - 2 * page);
  EXPECT_LE(dispInfos, 2 * (page + 1)) << "a page costs its rows only";

  struct HitCase {
    const char* where;
    int32_t x, y;
    int32_t expected;
    uint32_t flags;
  };
  const int32_t top = int32_t(Top());
  const HitCase hits[] = {
      {"first row", 5, headerHeight, top, LVHT_ONITEM},
      {"second column", 200, headerHeight + row + 1, top + 1, LVHT_ONITEM},
      {"header", 5, headerHeight - 1, -1, LVHT_NOWHERE},
      {"beyond the columns", 260, headerHeight + 1, -1, LVHT_NOWHERE},
      {"outside", 5, 250, -1, LVHT_NOWHERE},
  };
  for (const HitCase& c : hits) {
    uint32_t flags = 0;
    EXPECT_EQ(Hit(c.x, c.y, &flags), c.expected) << c.where;
    EXPECT_EQ(flags, c.flags) << c.where;
  }
  LVHITTESTINFO sub;
  sub.pt = POINT{200, headerHeight + 1};
  windows.Send(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<intptr_t>(&sub));
  EXPECT_EQ(sub.iSubItem, 1);

  // A new count keeps the place only with LVSICF_NOSCROLL.
  windows.Send(list, LVM_SETITEMCOUNT, 999990, LVSICF_NOSCROLL);
  EXPECT_EQ(Top(), top);
  windows.Send(list, LVM_SETITEMCOUNT, 20, LVSICF_NOSCROLL);
  EXPECT_EQ(Top(), 20 - page) << "clamped to the last page";
  windows.Send(list, LVM_SETITEMCOUNT, 1000000, 0);
  EXPECT_EQ(Top(), 0);
  // LVM_SCROLL takes pixels as whole rows.
  windows.Send(list, LVM_SCROLL, 0, row * 3 + row / 2 + 1);
  EXPECT_EQ(Top(), 4);
  windows.Send(list, LVM_SCROLL, 0, -(row * 2));
  EXPECT_EQ(Top(), 2);
}

TEST_F(ListViewTest, ThumbDragAcrossAMillionRows) {
  MakeList(LVS_OWNERDATA, 1000000);
  const RECT bar = windows.ScrollBarRect(list, SB_VERT);
  ASSERT_FALSE(bar.Empty());
  const RECT frame = windows.WindowRect(list);
  // The thumb sits at the top of the track; drag it to the middle.
  const int32_t x = frame.left + bar.left + 8;
  const int32_t track = bar.Height() - 34;
  driver.MovePointer(x, frame.top + 17 + 3);
  driver.Press();
  Idle();
  driver.MovePointer(x, frame.top + 17 + 3 + (track - 8) / 2);
  Idle();
  const intptr_t during = Top();
  driver.Release();
  Idle();
  EXPECT_NEAR(double(Top()), 500000.0, 1000000.0 / track) << "during the drag " << during;
  EXPECT_EQ(Top(), during) << "tracking already scrolled";
  SCROLLINFO info;
  info.fMask = SIF_POS;
  windows.GetScrollInfo(list, SB_VERT, info);
  EXPECT_EQ(info.nPos, Top());
}

TEST_F(ListViewTest, SelectionNotifiesLosersFirstThenTheGainer) {
  MakeList(0, 6);
  const uint32_t F = LVIS_FOCUSED;
  const uint32_t S = LVIS_SELECTED;
  auto changed = [](int item, uint32_t from, uint32_t to) {
    return "CHANGED(" + std::to_string(item) + "," + std::to_string(from) + "->" + std::to_string(to) + ")\n";
  };
  ClickRow(1);
  EXPECT_EQ(Notes(), changed(1, 0, S | F) + "CLICK(1)\n");
  ClickRow(3, HeadlessDriver::kControl);
  EXPECT_EQ(Notes(), changed(1, S | F, S) + changed(3, 0, S | F) + "CLICK(3)\n");
  ClickRow(0);
  EXPECT_EQ(Notes(), changed(1, S, 0) + changed(3, S | F, 0) + changed(0, 0, S | F) + "CLICK(0)\n");
  ClickRow(2, HeadlessDriver::kShift);  // from the anchor 0
  EXPECT_EQ(Notes(), changed(0, S | F, S) + changed(1, 0, S) + changed(2, 0, S | F) + "CLICK(2)\n");
  EXPECT_EQ(windows.Send(list, LVM_GETNEXTITEM, uintptr_t(-1), LVNI_SELECTED), 0);
  EXPECT_EQ(windows.Send(list, LVM_GETNEXTITEM, 0, LVNI_SELECTED), 1);
  EXPECT_EQ(windows.Send(list, LVM_GETNEXTITEM, 2, LVNI_SELECTED), -1);

  driver.Key(VK_DOWN);
  Idle();
  EXPECT_EQ(Notes(), changed(0, S, 0) + changed(1, S, 0) + changed(2, S | F, 0) + changed(3, 0, S | F));
  driver.Key(VK_RETURN);
  Idle();
  EXPECT_EQ(Notes(), "ACTIVATE(3)\n");
  ClickRow(4, 0, true);
  EXPECT_EQ(Notes(), changed(3, S | F, 0) + changed(4, 0, S | F) + "CLICK(4)\nDBLCLK(4)\nACTIVATE(4)\nCLICK(4)\n");
  // Empty space drops the selection but keeps the focus.
  ClickAt(list, 270, headerHeight + 2);
  EXPECT_EQ(Notes(), changed(4, S | F, F) + "CLICK(-1)\n");

  LVITEMW all;
  all.state = S;
  all.stateMask = S;
  windows.Send(list, LVM_SETITEMSTATE, uintptr_t(-1), reinterpret_cast<intptr_t>(&all));
  EXPECT_EQ(Notes(), changed(0, 0, S) + changed(1, 0, S) + changed(2, 0, S) + changed(3, 0, S) +
                         changed(4, F, S | F) + changed(5, 0, S));
  // Texts kept by the list come back; a right click on a selected row
  // keeps the selection.
  char16_t buffer[16] = {};
  LVITEMW get;
  get.mask = LVIF_TEXT;
  get.iItem = 5;
  get.pszText = buffer;
  get.cchTextMax = 16;
  windows.Send(list, LVM_GETITEMW, 0, reinterpret_cast<intptr_t>(&get));
  EXPECT_EQ(std::u16string(buffer), u"item5");
  const RECT r = ItemRect(2);
  ClickAt(list, 20, r.top + 1);
  notes.clear();
  const POINT at = windows.ClientToScreen(list, POINT{20, ItemRect(2).top + 1});
  driver.Click(at.x, at.y, VK_RBUTTON);
  Idle();
  EXPECT_EQ(Notes(), "RCLICK(2)\n");
}

TEST_F(ListViewTest, KeysMoveTheFocusAndKeepItInView) {
  MakeList(LVS_OWNERDATA, 1000000);
  const auto page = int32_t(windows.Send(list, LVM_GETCOUNTPERPAGE, 0, 0));
  ClickRow(0);
  struct KeyCase {
    uint32_t key;
    int32_t focus;
    int32_t top;
  };
  const KeyCase cases[] = {
      {VK_NEXT, page - 1, 0},                     // to the bottom of the page
      {VK_NEXT, 2 * page - 2, page - 1},          // then a page further
      {VK_END, 999999, 1000000 - page},
      {VK_UP, 999998, 1000000 - page},
      {VK_PRIOR, 1000000 - page, 1000000 - page},  // to the top of the page
      {VK_HOME, 0, 0},
      {VK_UP, 0, 0},                              // nothing above the first row
  };
  for (const KeyCase& c : cases) {
    driver.Key(c.key);
    Idle();
    EXPECT_EQ(windows.Send(list, LVM_GETNEXTITEM, uintptr_t(-1), LVNI_FOCUSED), c.focus) << c.key;
    EXPECT_EQ(windows.Send(list, LVM_GETNEXTITEM, uintptr_t(-1), LVNI_SELECTED), c.focus) << c.key;
    EXPECT_EQ(Top(), c.top) << c.key;
  }
}

TEST_F(ListViewTest, OwnerDataSelectAllIsOneNotification) {
  MakeList(LVS_OWNERDATA, 1000000);
  LVITEMW all;
  all.state = LVIS_SELECTED;
  all.stateMask = LVIS_SELECTED;
  windows.Send(list, LVM_SETITEMSTATE, uintptr_t(-1), reinterpret_cast<intptr_t>(&all));
  EXPECT_EQ(Notes(), "CHANGED(-1,0->2)\n");
  EXPECT_EQ(windows.Send(list, LVM_GETITEMSTATE, 999999, LVIS_SELECTED), LVIS_SELECTED);
}

TEST_F(ListViewTest, HeaderClicksDragsAndSortArrows) {
  MakeList(0, 3);
  ClickAt(header, 150, 5);
  EXPECT_EQ(Notes(), "header HDN_ITEMCLICK(1)\nCOLUMNCLICK(1)\n");

  // Sort arrows are formats of the header items.
  HDITEMW item;
  item.mask = HDI_FORMAT;
  windows.Send(header, HDM_GETITEMW, 1, reinterpret_cast<intptr_t>(&item));
  item.fmt |= HDF_SORTUP;
  windows.Send(header, HDM_SETITEMW, 1, reinterpret_cast<intptr_t>(&item));
  item.fmt = 0;
  windows.Send(header, HDM_GETITEMW, 1, reinterpret_cast<intptr_t>(&item));
  EXPECT_EQ(item.fmt & (HDF_SORTUP | HDF_SORTDOWN), HDF_SORTUP);
  EXPECT_EQ(Notes(), "") << "set by message: no notification";

  // A divider drag asks at every step; refused, the width stays.
  refuseWidth = true;
  Drag(header, POINT{100, 5}, POINT{130, 5});
  EXPECT_EQ(Notes(), "header HDN_ITEMCHANGING(115)\nheader HDN_ITEMCHANGING(130)\n");
  EXPECT_EQ(windows.Send(list, LVM_GETCOLUMNWIDTH, 0, 0), 100);
  refuseWidth = false;
  Drag(header, POINT{100, 5}, POINT{130, 5});
  EXPECT_EQ(Notes(), "header HDN_ITEMCHANGING(115)\nheader HDN_ITEMCHANGING(130)\n");
  EXPECT_EQ(windows.Send(list, LVM_GETCOLUMNWIDTH, 0, 0), 130);
  EXPECT_EQ(ItemRect(0).right, 280);

  // A double click on a divider auto-sizes unless answered non-zero.
  refuseAutoSize = true;
  const POINT d = windows.ClientToScreen(header, POINT{130, 5});
  driver.Click(d.x, d.y);
  driver.Click(d.x, d.y);
  Idle();
  EXPECT_EQ(windows.Send(list, LVM_GETCOLUMNWIDTH, 0, 0), 130);
  refuseAutoSize = false;
  driver.Advance(1000);
  driver.Click(d.x, d.y);
  driver.Click(d.x, d.y);
  Idle();
  EXPECT_LT(windows.Send(list, LVM_GETCOLUMNWIDTH, 0, 0), 130);
  notes.clear();

  // Reordering needs LVS_EX_HEADERDRAGDROP; the parent may refuse it.
  const int32_t second = int32_t(windows.Send(list, LVM_GETCOLUMNWIDTH, 0, 0)) + 20;
  Drag(header, POINT{second, 5}, POINT{5, 5});
  EXPECT_EQ(Notes(), "") << "no drag without the style, and no click either";
  windows.Send(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_HEADERDRAGDROP, LVS_EX_HEADERDRAGDROP);
  refuseDrag = true;
  Drag(header, POINT{second, 5}, POINT{5, 5});
  EXPECT_EQ(Notes(), "header HDN_BEGINDRAG\n");
  refuseDrag = false;
  Drag(header, POINT{second, 5}, POINT{5, 5});
  EXPECT_EQ(Notes(), "header HDN_BEGINDRAG\nheader HDN_ENDDRAG(0)\n");
  int order[2] = {};
  windows.Send(list, LVM_GETCOLUMNORDERARRAY, 2, reinterpret_cast<intptr_t>(order));
  EXPECT_EQ(order[0], 1);
  EXPECT_EQ(order[1], 0);
  // The subitem under a point follows the display order.
  LVHITTESTINFO sub;
  sub.pt = POINT{5, ItemRect(0).top + 1};
  windows.Send(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<intptr_t>(&sub));
  EXPECT_EQ(sub.iSubItem, 1);

  // Without a sortable header there is no column click.
  windows.SetLong(list, GWL_STYLE, windows.GetLong(list, GWL_STYLE) | LVS_NOSORTHEADER);
  ClickAt(header, 5, 5);
  EXPECT_EQ(Notes(), "header HDN_ITEMCLICK(1)\n");
}

TEST_F(ListViewTest, OwnerDrawnRowsArePaintedByTheParentOnlyWhereVisible) {
  MakeList(LVS_OWNERDATA | LVS_OWNERDRAWFIXED, 1000);
  const auto page = int32_t(windows.Send(list, LVM_GETCOUNTPERPAGE, 0, 0));
  // The wheel moves three rows a notch.
  const POINT at = windows.ClientToScreen(list, POINT{50, 50});
  driver.Wheel(at.x, at.y, -2);
  Idle();
  ASSERT_EQ(Top(), 6);
  LVITEMW select;
  select.state = select.stateMask = LVIS_SELECTED;
  windows.Send(list, LVM_SETITEMSTATE, 7, reinterpret_cast<intptr_t>(&select));
  drawn.clear();
  windows.Invalidate(list, nullptr, true);
  Idle();
  // The rows on screen and the partly shown one below them.
  std::vector<std::string> expected;
  for (int32_t i = 6; i <= 6 + page; ++i) {
    expected.push_back(std::to_string(i) + (i == 7 ? "s" : "") + "@" +
                       std::to_string(headerHeight + (i - 6) * row));
  }
  EXPECT_EQ(drawn, expected);
  EXPECT_EQ(dispInfos, 0) << "the parent draws; nothing is asked";
}

TEST_F(ListViewTest, RowsFollowTheImagesAndTheHeader) {
  MakeList(LVS_NOCOLUMNHEADER, 2);
  EXPECT_EQ(ItemRect(0).top, 0) << "no header, no room for it";
  EXPECT_FALSE(windows.IsVisible(header));
  windows.SetLong(list, GWL_STYLE, windows.GetLong(list, GWL_STYLE) & ~intptr_t(LVS_NOCOLUMNHEADER));
  EXPECT_TRUE(windows.IsVisible(header));
  EXPECT_EQ(ItemRect(0).top, headerHeight);
  const ObjectHandle images = graphics.ImageListCreate(16, 40, ILC_COLOR32 | ILC_MASK, 1, 1);
  windows.Send(list, LVM_SETIMAGELIST, LVSIL_SMALL, intptr_t(images));
  EXPECT_EQ(ItemRect(1).top - ItemRect(0).top, std::max(row, 40));
  windows.Send(list, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
  EXPECT_EQ(ItemRect(1).top - ItemRect(0).top, row);
  graphics.ImageListDestroy(images);
}

}  // namespace
}  // namespace bh::platform::test
