// List views in report mode. Rows are laid out from the top index down, one
// row height each, so that every geometric question (item rectangles, hit
// tests, scrolling) costs the same whatever the number of rows; an
// owner-data list keeps only its count and selection bits and asks the
// parent for texts of the rows it paints.
#include <cstring>

#include "winsys/controls/ControlClasses.h"

namespace bh::platform {
namespace {

constexpr int32_t kCellPadding = 6;
constexpr size_t kTextBuffer = 260;
constexpr uint32_t kKeyFlagControl = 0x0002;
constexpr uint32_t kKeyFlagShift = 0x0004;

}  // namespace

HeaderControl* ListViewControl::Header() const {
  return static_cast<HeaderControl*>(library_.Find(header_));
}

int32_t ListViewControl::HeaderHeight() const {
  if (Style() & LVS_NOCOLUMNHEADER) return 0;
  HeaderControl* h = Header();
  return h ? h->Height() : 0;
}

int32_t ListViewControl::RowHeight() const {
  int32_t height = FontHeight() + 2;
  int32_t cx = 0;
  int32_t cy = 0;
  if (smallImages_ && Draw().ImageListIconSize(smallImages_, &cx, &cy)) height = std::max(height, cy);
  return std::max<int32_t>(height, 1);
}

int32_t ListViewControl::CountPerPage() const {
  const RECT client = Windows().ClientRect(window_);
  return std::max(0, (client.bottom - HeaderHeight()) / RowHeight());
}

RECT ListViewControl::RowRect(int32_t index) const {
  const int32_t row = RowHeight();
  const int64_t y = HeaderHeight() + (int64_t(index) - top_) * row;
  HeaderControl* h = Header();
  const int32_t width = h ? h->TotalWidth() : 0;
  const auto top = int32_t(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2));
  return RECT{-xOffset_, top, width - xOffset_, top + row};
}

int32_t ListViewControl::RowAt(POINT p) const {
  const RECT client = Windows().ClientRect(window_);
  const int32_t header = HeaderHeight();
  if (!client.Contains(p) || p.y < header) return -1;
  const int64_t index = top_ + int64_t(p.y - header) / RowHeight();
  HeaderControl* h = Header();
  if (index >= count_ || !h || p.x + xOffset_ >= h->TotalWidth()) return -1;
  return int32_t(index);
}

int ListViewControl::SubItemAt(int32_t x) const {
  HeaderControl* h = Header();
  if (!h) return -1;
  int32_t left = -xOffset_;
  for (int i : h->Order()) {
    const int32_t right = left + h->Items()[size_t(i)].width;
    if (x >= left && x < right) return i;
    left = right;
  }
  return -1;
}

uint32_t ListViewControl::StateOf(int32_t index) const {
  if (index < 0 || index >= count_) return 0;
  return (selected_[size_t(index)] ? LVIS_SELECTED : 0) | (focus_ == index ? LVIS_FOCUSED : 0);
}

void ListViewControl::NotifyItemChanged(int32_t index, uint32_t oldState, uint32_t newState) {
  NMLISTVIEW note;
  note.hdr.code = LVN_ITEMCHANGED;
  note.iItem = index;
  note.uOldState = oldState;
  note.uNewState = newState;
  note.uChanged = LVIF_STATE;
  if (index >= 0 && size_t(index) < items_.size()) note.lParam = items_[size_t(index)].lParam;
  NotifyParent(note.hdr);
}

void ListViewControl::NotifyActivate(uint32_t code, int32_t index, int subItem, POINT at) {
  NMITEMACTIVATE note;
  note.hdr.code = code;
  note.iItem = index;
  note.iSubItem = subItem;
  note.ptAction = at;
  if (index >= 0 && size_t(index) < items_.size()) note.lParam = items_[size_t(index)].lParam;
  WindowSystem& w = Windows();
  if (w.KeyState(VK_CONTROL) & 0x8000) note.uKeyFlags |= kKeyFlagControl;
  if (w.KeyState(VK_SHIFT) & 0x8000) note.uKeyFlags |= kKeyFlagShift;
  NotifyParent(note.hdr);
}

void ListViewControl::ChangeState(int32_t index, uint32_t state, uint32_t mask) {
  WindowSystem& w = Windows();
  if (index < 0 || index >= count_) return;
  mask &= LVIS_SELECTED | LVIS_FOCUSED;
  // The focus is one item's: it leaves the old one first.
  if ((mask & state & LVIS_FOCUSED) && focus_ >= 0 && focus_ != index) {
    const int32_t previous = focus_;
    const uint32_t before = StateOf(previous);
    focus_ = -1;
    w.Invalidate(window_, nullptr, true);
    NotifyItemChanged(previous, before, StateOf(previous));
    if (!w.IsWindow(window_) || index >= count_) return;
  }
  // A single-selection list drops the other selection first.
  if ((mask & state & LVIS_SELECTED) && (Style() & LVS_SINGLESEL)) {
    for (int32_t i = 0; i < count_; ++i) {
      if (i == index || !selected_[size_t(i)]) continue;
      const uint32_t before = StateOf(i);
      selected_[size_t(i)] = false;
      NotifyItemChanged(i, before, StateOf(i));
      if (!w.IsWindow(window_) || index >= count_) return;
    }
  }
  const uint32_t before = StateOf(index);
  const uint32_t after = (before & ~mask) | (state & mask);
  if (after == before) return;
  selected_[size_t(index)] = (after & LVIS_SELECTED) != 0;
  if (after & LVIS_FOCUSED) {
    focus_ = index;
    if (anchor_ < 0) anchor_ = index;
  } else if (focus_ == index) {
    focus_ = -1;
  }
  InvalidateAll();
  NotifyItemChanged(index, before, after);
}

void ListViewControl::SetState(int32_t index, uint32_t state, uint32_t mask) {
  if (index >= 0) {
    ChangeState(index, state, mask);
    return;
  }
  WindowSystem& w = Windows();
  mask &= LVIS_SELECTED | LVIS_FOCUSED;
  if (OwnerData()) {
    // Every row at once: one notification for all (item -1).
    if (mask & LVIS_SELECTED) std::fill(selected_.begin(), selected_.end(), (state & LVIS_SELECTED) != 0);
    if ((mask & LVIS_FOCUSED) && !(state & LVIS_FOCUSED)) focus_ = -1;
    InvalidateAll();
    NotifyItemChanged(-1, 0, state & mask);
    return;
  }
  for (int32_t i = 0; i < count_; ++i) {
    ChangeState(i, state, mask & ~LVIS_FOCUSED);
    if (!w.IsWindow(window_)) return;
  }
  if ((mask & LVIS_FOCUSED) && !(state & LVIS_FOCUSED) && focus_ >= 0) ChangeState(focus_, 0, LVIS_FOCUSED);
}

void ListViewControl::SelectByUser(int32_t index, bool toggle, bool range, bool focusOnly) {
  WindowSystem& w = Windows();
  if (index < 0 || index >= count_) return;
  const bool single = (Style() & LVS_SINGLESEL) != 0;
  if (single) range = false;
  std::vector<bool> want;
  if (!focusOnly) {
    if (range && anchor_ >= 0 && anchor_ < count_) {
      want.assign(size_t(count_), false);
      if (toggle) want = selected_;
      for (int32_t i = std::min(anchor_, index); i <= std::max(anchor_, index); ++i) want[size_t(i)] = true;
    } else if (toggle && !single) {
      want = selected_;
      want[size_t(index)] = !want[size_t(index)];
    } else {
      want.assign(size_t(count_), false);
      want[size_t(index)] = !(toggle && selected_[size_t(index)]);
    }
  }
  // Losers first, in index order (the old focus with them), then the
  // other gainers, then the item that takes the focus.
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t i = 0; i < count_; ++i) {
      if (i == index) continue;
      const bool selectedNow = selected_[size_t(i)];
      const bool keep = focusOnly ? selectedNow : bool(want[size_t(i)]);
      const bool losing = (selectedNow && !keep) || (focus_ == i && pass == 0 && !(keep && !selectedNow));
      const bool gaining = !selectedNow && keep;
      if (pass == 0 ? !losing : !gaining) continue;
      const uint32_t before = StateOf(i);
      selected_[size_t(i)] = keep;
      if (focus_ == i) focus_ = -1;
      InvalidateAll();
      NotifyItemChanged(i, before, StateOf(i));
      if (!w.IsWindow(window_) || index >= count_) return;
    }
  }
  const uint32_t before = StateOf(index);
  if (!focusOnly) selected_[size_t(index)] = want[size_t(index)];
  focus_ = index;
  if (!range) anchor_ = index;
  InvalidateAll();
  if (StateOf(index) != before) NotifyItemChanged(index, before, StateOf(index));
}

void ListViewControl::SetTop(int64_t top) {
  const int64_t last = std::max<int64_t>(0, int64_t(count_) - CountPerPage());
  const auto next = int32_t(std::clamp<int64_t>(top, 0, last));
  if (next == top_) return;
  top_ = next;
  Windows().SetScrollPos(window_, SB_VERT, top_, true);
  InvalidateAll();
}

void ListViewControl::EnsureVisible(int32_t index) {
  if (index < 0 || index >= count_) return;
  const int32_t page = std::max(1, CountPerPage());
  if (index < top_) SetTop(index);
  else if (index >= top_ + page) SetTop(int64_t(index) - page + 1);
}

void ListViewControl::ScrollX(int32_t x) {
  HeaderControl* h = Header();
  const int32_t total = h ? h->TotalWidth() : 0;
  const int32_t room = Windows().ClientRect(window_).right;
  const int32_t next = std::clamp(x, 0, std::max(0, total - room));
  if (next == xOffset_) return;
  xOffset_ = next;
  Windows().SetScrollPos(window_, SB_HORZ, xOffset_, true);
  Layout();
}

void ListViewControl::Layout() {
  WindowSystem& w = Windows();
  if (layoutDepth_ > 2) return;
  ++layoutDepth_;
  UpdateScrollBars();
  if (w.IsWindow(header_)) {
    const RECT client = w.ClientRect(window_);
    w.SetPosition(header_, 0, -xOffset_, 0, client.right + xOffset_, HeaderHeight(),
                  SWP_NOZORDER | SWP_NOACTIVATE);
  }
  InvalidateAll();
  --layoutDepth_;
}

void ListViewControl::UpdateScrollBars() {
  WindowSystem& w = Windows();
  HeaderControl* h = Header();
  const int32_t total = h ? h->TotalWidth() : 0;
  const RECT client = w.ClientRect(window_);
  xOffset_ = std::clamp(xOffset_, 0, std::max(0, total - client.right));
  const int64_t last = std::max<int64_t>(0, int64_t(count_) - CountPerPage());
  top_ = int32_t(std::clamp<int64_t>(top_, 0, last));
  SCROLLINFO v;
  v.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  v.nMin = 0;
  v.nMax = std::max(0, count_ - 1);
  v.nPage = uint32_t(CountPerPage());
  v.nPos = top_;
  w.SetScrollInfo(window_, SB_VERT, v, true);
  if (!w.IsWindow(window_)) return;
  SCROLLINFO hz;
  hz.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  hz.nMin = 0;
  hz.nMax = std::max(0, total - 1);
  hz.nPage = uint32_t(std::max(0, w.ClientRect(window_).right));
  hz.nPos = xOffset_;
  w.SetScrollInfo(window_, SB_HORZ, hz, true);
}

int32_t ListViewControl::InsertItem(const LVITEMW& in) {
  if (OwnerData() || in.iSubItem != 0) return -1;
  const int32_t at = std::clamp(in.iItem, 0, count_);
  Item item;
  item.texts.resize(1);
  item.textCallback.resize(1);
  if (in.mask & LVIF_TEXT) {
    if (in.pszText == LPSTR_TEXTCALLBACKW) item.textCallback[0] = true;
    else if (in.pszText) item.texts[0] = in.pszText;
  }
  if (in.mask & LVIF_IMAGE) item.image = in.iImage;
  if (in.mask & LVIF_PARAM) item.lParam = in.lParam;
  items_.insert(items_.begin() + at, std::move(item));
  selected_.insert(selected_.begin() + at, false);
  ++count_;
  if (focus_ >= at) ++focus_;
  if (anchor_ >= at) ++anchor_;
  if (in.mask & LVIF_STATE) ChangeState(at, in.state, in.stateMask);
  Layout();
  return at;
}

bool ListViewControl::SetItem(const LVITEMW& in) {
  if (in.iItem < 0 || in.iItem >= count_) return false;
  if (!OwnerData()) {
    Item& item = items_[size_t(in.iItem)];
    if (in.iSubItem < 0) return false;
    const auto sub = size_t(in.iSubItem);
    if (item.texts.size() <= sub) {
      item.texts.resize(sub + 1);
      item.textCallback.resize(sub + 1);
    }
    if (in.mask & LVIF_TEXT) {
      item.textCallback[sub] = in.pszText == LPSTR_TEXTCALLBACKW;
      item.texts[sub] = in.pszText && in.pszText != LPSTR_TEXTCALLBACKW ? std::u16string(in.pszText) : u"";
    }
    if ((in.mask & LVIF_IMAGE) && sub == 0) item.image = in.iImage;
    if ((in.mask & LVIF_PARAM) && sub == 0) item.lParam = in.lParam;
  }
  InvalidateAll();
  if (in.mask & LVIF_STATE) ChangeState(in.iItem, in.state, in.stateMask);
  return true;
}

bool ListViewControl::GetItem(LVITEMW& out) {
  if (out.iItem < 0 || out.iItem >= count_) return false;
  if (out.mask & LVIF_STATE) out.state = StateOf(out.iItem) & out.stateMask;
  if (OwnerData()) return true;
  const Item& item = items_[size_t(out.iItem)];
  const auto sub = size_t(std::max(0, out.iSubItem));
  if ((out.mask & LVIF_TEXT) && out.pszText && out.cchTextMax > 0) {
    const std::u16string text = sub < item.texts.size() ? item.texts[sub] : u"";
    const size_t n = std::min(text.size(), size_t(out.cchTextMax - 1));
    std::memcpy(out.pszText, text.data(), n * sizeof(char16_t));
    out.pszText[n] = 0;
  }
  if (out.mask & LVIF_IMAGE) out.iImage = item.image;
  if (out.mask & LVIF_PARAM) out.lParam = item.lParam;
  return true;
}

std::u16string ListViewControl::TextOf(int32_t index, int subItem, int32_t* image) {
  bool askText = OwnerData();
  bool askImage = OwnerData() && subItem == 0 && image;
  std::u16string text;
  if (!OwnerData() && size_t(index) < items_.size()) {
    const Item& item = items_[size_t(index)];
    const auto sub = size_t(subItem);
    if (sub < item.texts.size()) {
      text = item.texts[sub];
      askText = item.textCallback[sub];
    }
    if (image && subItem == 0) {
      *image = item.image;
      askImage = item.image == I_IMAGECALLBACK;
    }
  }
  if (!askText && !askImage) return text;
  char16_t buffer[kTextBuffer] = {};
  NMLVDISPINFOW info;
  info.hdr.code = LVN_GETDISPINFOW;
  info.item.mask = (askText ? LVIF_TEXT : 0) | (askImage ? LVIF_IMAGE : 0);
  info.item.iItem = index;
  info.item.iSubItem = subItem;
  info.item.pszText = buffer;
  info.item.cchTextMax = int32_t(kTextBuffer);
  info.item.iImage = I_IMAGENONE;
  if (size_t(index) < items_.size()) info.item.lParam = items_[size_t(index)].lParam;
  NotifyParent(info.hdr);
  // The parent may fill the buffer or point at text of its own.
  if (askText && info.item.pszText && info.item.pszText != LPSTR_TEXTCALLBACKW) {
    if (info.item.pszText == buffer) {
      buffer[kTextBuffer - 1] = 0;
      text = buffer;
    } else {
      text = info.item.pszText;
    }
  }
  if (askImage && image) *image = info.item.iImage;
  return text;
}

int32_t ListViewControl::AutoWidth(int column, bool useHeader) {
  HeaderControl* h = Header();
  if (!h || column < 0 || size_t(column) >= h->Items().size()) return 0;
  const int32_t sub = size_t(column) < subItems_.size() ? subItems_[size_t(column)] : column;
  int32_t width = 0;
  // An owner-data list measures the rows it shows; a list of its own items
  // measures them all.
  const int32_t from = OwnerData() ? top_ : 0;
  const int32_t to = OwnerData() ? std::min(count_, top_ + CountPerPage() + 1) : count_;
  for (int32_t i = from; i < to; ++i) {
    int32_t image = I_IMAGENONE;
    width = std::max(width, MeasureText(TextOf(i, sub, sub == 0 ? &image : nullptr)));
  }
  width += 2 * kCellPadding;
  if (sub == 0 && smallImages_) {
    int32_t cx = 0;
    int32_t cy = 0;
    Draw().ImageListIconSize(smallImages_, &cx, &cy);
    width += cx + 2;
  }
  if (useHeader) width = std::max(width, MeasureText(h->Items()[size_t(column)].text) + 2 * kCellPadding + 14);
  return width;
}

intptr_t ListViewControl::Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowSystem& w = Windows();
  intptr_t result = 0;
  if (message == WM_SETFONT && header_) w.Send(header_, WM_SETFONT, wParam, 0);
  if (HandleFont(message, wParam, lParam, result)) {
    if (message == WM_SETFONT) Layout();
    return result;
  }
  switch (message) {
    case WM_CREATE: {
      uint32_t headerStyle = WS_CHILD | HDS_BUTTONS;
      if (!(Style() & LVS_NOCOLUMNHEADER)) headerStyle |= WS_VISIBLE;
      header_ = w.CreateWindow(0, u"SysHeader32", u"", headerStyle, 0, 0, 0, 0, window_, 0, nullptr);
      if (!header_) return -1;
      Layout();
      return 0;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LVM_GETHEADER:
      return intptr_t(header_);
    case LVM_SETIMAGELIST: {
      ObjectHandle& slot = wParam == LVSIL_SMALL ? smallImages_ : normalImages_;
      const ObjectHandle old = slot;
      slot = ObjectHandle(lParam);
      Layout();
      return intptr_t(old);
    }
    case LVM_GETIMAGELIST:
      return intptr_t(wParam == LVSIL_SMALL ? smallImages_ : normalImages_);
    case LVM_GETITEMCOUNT:
      return count_;
    case LVM_SETITEMCOUNT: {
      if (!OwnerData()) {
        items_.reserve(size_t(std::max<intptr_t>(0, intptr_t(wParam))));
        return 1;
      }
      count_ = int32_t(std::clamp<uintptr_t>(wParam, 0, INT32_MAX));
      selected_.resize(size_t(count_), false);
      if (focus_ >= count_) focus_ = -1;
      if (anchor_ >= count_) anchor_ = -1;
      // Without LVSICF_NOSCROLL the list starts again at its top.
      if (!(lParam & LVSICF_NOSCROLL)) top_ = 0;
      Layout();
      return 1;
    }
    case LVM_DELETEITEM: {
      const auto index = int32_t(wParam);
      if (OwnerData() || index < 0 || index >= count_) return 0;
      items_.erase(items_.begin() + index);
      selected_.erase(selected_.begin() + index);
      --count_;
      if (focus_ == index) focus_ = -1;
      else if (focus_ > index) --focus_;
      if (anchor_ >= count_) anchor_ = -1;
      Layout();
      return 1;
    }
    case LVM_DELETEALLITEMS:
      items_.clear();
      selected_.clear();
      count_ = 0;
      focus_ = -1;
      anchor_ = -1;
      top_ = 0;
      Layout();
      return 1;
    case LVM_INSERTITEMW:
      return lParam ? InsertItem(*reinterpret_cast<const LVITEMW*>(lParam)) : -1;
    case LVM_SETITEMW:
      return lParam && SetItem(*reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_SETITEMTEXTW: {
      if (!lParam) return 0;
      LVITEMW item = *reinterpret_cast<const LVITEMW*>(lParam);
      item.mask = LVIF_TEXT;
      item.iItem = int32_t(wParam);
      return SetItem(item);
    }
    case LVM_GETITEMW:
      return lParam && GetItem(*reinterpret_cast<LVITEMW*>(lParam));
    case LVM_GETITEMTEXTW: {
      if (!lParam) return 0;
      auto* item = reinterpret_cast<LVITEMW*>(lParam);
      const std::u16string text = int32_t(wParam) < count_ ? TextOf(int32_t(wParam), item->iSubItem, nullptr) : u"";
      if (!item->pszText || item->cchTextMax <= 0) return 0;
      const size_t n = std::min(text.size(), size_t(item->cchTextMax - 1));
      std::memcpy(item->pszText, text.data(), n * sizeof(char16_t));
      item->pszText[n] = 0;
      return intptr_t(n);
    }
    case LVM_SETITEMSTATE: {
      if (!lParam) return 0;
      const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
      const auto index = int32_t(intptr_t(wParam));
      if (index >= count_ || index < -1) return 0;
      SetState(index, item->state, item->stateMask);
      return 1;
    }
    case LVM_GETITEMSTATE:
      return StateOf(int32_t(wParam)) & uint32_t(lParam);
    case LVM_GETSELECTEDCOUNT:
      return std::count(selected_.begin(), selected_.end(), true);
    case LVM_GETNEXTITEM: {
      const auto start = int32_t(intptr_t(wParam));
      const auto flags = uint32_t(lParam);
      if (flags & LVNI_FOCUSED) return focus_ > start ? focus_ : -1;
      for (int64_t i = int64_t(start) + 1; i < count_; ++i) {
        if (!(flags & LVNI_SELECTED) || selected_[size_t(i)]) return intptr_t(i);
      }
      return -1;
    }
    case LVM_GETITEMRECT: {
      auto* out = reinterpret_cast<RECT*>(lParam);
      const auto index = int32_t(wParam);
      if (!out || index < 0 || index >= count_) return 0;
      const int code = out->left;
      RECT r = RowRect(index);
      if (code == LVIR_ICON || code == LVIR_LABEL) {
        HeaderControl* h = Header();
        const int32_t first = h && !h->Items().empty() ? h->Items()[0].width : 0;
        const int32_t left = h ? h->ItemLeft(0) - xOffset_ : r.left;
        int32_t icon = 0;
        int32_t cy = 0;
        if (smallImages_) Draw().ImageListIconSize(smallImages_, &icon, &cy);
        r.left = code == LVIR_ICON ? left : left + icon;
        r.right = code == LVIR_ICON ? left + icon : left + first;
      }
      *out = r;
      return 1;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
      if (!info) return -1;
      info->iItem = RowAt(info->pt);
      info->iSubItem = 0;
      info->flags = info->iItem >= 0 ? LVHT_ONITEM : LVHT_NOWHERE;
      if (message == LVM_SUBITEMHITTEST && info->iItem >= 0) {
        const int column = SubItemAt(info->pt.x);
        info->iSubItem = column >= 0 && size_t(column) < subItems_.size() ? subItems_[size_t(column)] : 0;
      }
      return info->iItem;
    }
    case LVM_ENSUREVISIBLE:
      EnsureVisible(int32_t(wParam));
      return 1;
    case LVM_SCROLL: {
      // dy in pixels, taken as whole rows (rounded towards the nearest).
      const int32_t row = RowHeight();
      const int64_t dy = int32_t(lParam);
      const int64_t rows = dy >= 0 ? (dy + row / 2) / row : -((-dy + row / 2) / row);
      SetTop(int64_t(top_) + rows);
      ScrollX(xOffset_ + int32_t(intptr_t(wParam)));
      return 1;
    }
    case LVM_REDRAWITEMS:
      InvalidateAll();
      return 1;
    case LVM_GETTOPINDEX:
      return top_;
    case LVM_GETCOUNTPERPAGE:
      return CountPerPage();
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      const uint32_t old = exStyle_;
      const uint32_t mask = wParam ? uint32_t(wParam) : 0xFFFFFFFFu;
      exStyle_ = (exStyle_ & ~mask) | (uint32_t(lParam) & mask);
      if (header_) {
        const auto headerStyle = uint32_t(w.GetLong(header_, GWL_STYLE));
        w.SetLong(header_, GWL_STYLE,
                  (exStyle_ & LVS_EX_HEADERDRAGDROP) ? headerStyle | HDS_DRAGDROP : headerStyle & ~HDS_DRAGDROP);
      }
      InvalidateAll();
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return exStyle_;
    case LVM_INSERTCOLUMNW: {
      HeaderControl* h = Header();
      const auto* in = reinterpret_cast<const LVCOLUMNW*>(lParam);
      if (!h || !in) return -1;
      HeaderControl::Item item;
      if (in->mask & LVCF_WIDTH) item.width = std::max(0, in->cx);
      if ((in->mask & LVCF_TEXT) && in->pszText) item.text = in->pszText;
      if (in->mask & LVCF_FMT) item.fmt = (in->fmt & HDF_JUSTIFYMASK) | HDF_STRING;
      const int at = h->Insert(int(wParam), std::move(item));
      subItems_.insert(subItems_.begin() + std::min<size_t>(size_t(at), subItems_.size()),
                       (in->mask & LVCF_SUBITEM) ? in->iSubItem : at);
      Layout();
      return at;
    }
    case LVM_DELETECOLUMN: {
      HeaderControl* h = Header();
      if (!h || !h->Delete(int(wParam))) return 0;
      if (wParam < subItems_.size()) subItems_.erase(subItems_.begin() + intptr_t(wParam));
      Layout();
      return 1;
    }
    case LVM_GETCOLUMNW: {
      HeaderControl* h = Header();
      auto* out = reinterpret_cast<LVCOLUMNW*>(lParam);
      if (!h || !out || wParam >= h->Items().size()) return 0;
      const HeaderControl::Item& item = h->Items()[wParam];
      if (out->mask & LVCF_WIDTH) out->cx = item.width;
      if (out->mask & LVCF_FMT) out->fmt = item.fmt & HDF_JUSTIFYMASK;
      if (out->mask & LVCF_SUBITEM) out->iSubItem = subItems_[wParam];
      if ((out->mask & LVCF_TEXT) && out->pszText && out->cchTextMax > 0) {
        const size_t n = std::min(item.text.size(), size_t(out->cchTextMax - 1));
        std::memcpy(out->pszText, item.text.data(), n * sizeof(char16_t));
        out->pszText[n] = 0;
      }
      return 1;
    }
    case LVM_SETCOLUMNW: {
      const auto* in = reinterpret_cast<const LVCOLUMNW*>(lParam);
      if (!in || !header_) return 0;
      HDITEMW item;
      if (in->mask & LVCF_WIDTH) item.mask |= HDI_WIDTH;
      if (in->mask & LVCF_TEXT) item.mask |= HDI_TEXT;
      item.cxy = in->cx;
      item.pszText = in->pszText;
      if (in->mask & LVCF_SUBITEM && wParam < subItems_.size()) subItems_[wParam] = in->iSubItem;
      const intptr_t done = w.Send(header_, HDM_SETITEMW, wParam, reinterpret_cast<intptr_t>(&item));
      Layout();
      return done;
    }
    case LVM_GETCOLUMNWIDTH: {
      HeaderControl* h = Header();
      return h && wParam < h->Items().size() ? h->Items()[wParam].width : 0;
    }
    case LVM_SETCOLUMNWIDTH: {
      HeaderControl* h = Header();
      if (!h || wParam >= h->Items().size()) return 0;
      auto width = int32_t(lParam);
      if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
        width = AutoWidth(int(wParam), width == LVSCW_AUTOSIZE_USEHEADER);
      }
      h->SetWidth(int(wParam), width);
      Layout();
      return 1;
    }
    case LVM_GETCOLUMNORDERARRAY:
      return header_ ? w.Send(header_, HDM_GETORDERARRAY, wParam, lParam) : 0;
    case LVM_SETCOLUMNORDERARRAY: {
      const intptr_t done = header_ ? w.Send(header_, HDM_SETORDERARRAY, wParam, lParam) : 0;
      InvalidateAll();
      return done;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (!header || header->hwndFrom != header_) return 0;
      // The header's notifications go on to the parent as they are.
      const WindowHandle parent = w.Parent(window_);
      const intptr_t answer = parent ? w.Send(parent, WM_NOTIFY, wParam, lParam) : 0;
      if (!w.IsWindow(window_)) return answer;
      const auto* note = reinterpret_cast<NMHEADERW*>(lParam);
      switch (header->code) {
        case HDN_ITEMCLICKW:
          if (!(Style() & LVS_NOSORTHEADER)) {
            NMLISTVIEW click;
            click.hdr.code = LVN_COLUMNCLICK;
            click.iItem = -1;
            click.iSubItem = size_t(note->iItem) < subItems_.size() ? subItems_[size_t(note->iItem)] : note->iItem;
            NotifyParent(click.hdr);
          }
          break;
        case HDN_DIVIDERDBLCLICKW:
          if (answer == 0) {
            if (HeaderControl* h = Header()) h->SetWidth(note->iItem, AutoWidth(note->iItem, true));
            Layout();
          }
          break;
        case HDN_ITEMCHANGEDW:
        case HDN_ENDDRAG:
          Layout();
          break;
      }
      return answer;
    }
    case WM_SIZE:
      Layout();
      return 0;
    case WM_STYLECHANGED:
      if (int(wParam) == GWL_STYLE && header_) {
        w.ShowWindow(header_, (Style() & LVS_NOCOLUMNHEADER) ? SW_HIDE : SW_SHOWNA);
        Layout();
      }
      return 0;
    case WM_VSCROLL: {
      const int32_t page = std::max(1, CountPerPage());
      SCROLLINFO info;
      info.fMask = SIF_TRACKPOS;
      switch (LoWord(wParam)) {
        case SB_LINEUP: SetTop(int64_t(top_) - 1); break;
        case SB_LINEDOWN: SetTop(int64_t(top_) + 1); break;
        case SB_PAGEUP: SetTop(int64_t(top_) - page); break;
        case SB_PAGEDOWN: SetTop(int64_t(top_) + page); break;
        case SB_TOP: SetTop(0); break;
        case SB_BOTTOM: SetTop(count_); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          w.GetScrollInfo(window_, SB_VERT, info);
          SetTop(info.nTrackPos);
          break;
      }
      return 0;
    }
    case WM_HSCROLL: {
      const int32_t page = std::max(1, w.ClientRect(window_).right);
      SCROLLINFO info;
      info.fMask = SIF_TRACKPOS;
      switch (LoWord(wParam)) {
        case SB_LINEUP: ScrollX(xOffset_ - 8); break;
        case SB_LINEDOWN: ScrollX(xOffset_ + 8); break;
        case SB_PAGEUP: ScrollX(xOffset_ - page); break;
        case SB_PAGEDOWN: ScrollX(xOffset_ + page); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          w.GetScrollInfo(window_, SB_HORZ, info);
          ScrollX(info.nTrackPos);
          break;
      }
      return 0;
    }
    case WM_MOUSEWHEEL: {
      uint32_t lines = 3;
      w.SystemParameter(SPI_GETWHEELSCROLLLINES, 0, &lines);
      const int32_t notches = int16_t(HiWord(wParam)) / WHEEL_DELTA;
      SetTop(int64_t(top_) - int64_t(notches) * lines);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: {
      w.SetFocus(window_);
      if (!w.IsWindow(window_)) return 0;
      const POINT p{PointX(lParam), PointY(lParam)};
      const int32_t row = RowAt(p);
      const bool control = (wParam & MK_CONTROL) != 0;
      const bool shift = (wParam & MK_SHIFT) != 0;
      if (message == WM_RBUTTONDOWN) {
        if (row >= 0 && !selected_[size_t(row)]) SelectByUser(row, false, false, false);
      } else if (row >= 0) {
        SelectByUser(row, control, shift, false);
      } else if (!control && !shift) {
        // A press in empty space drops the selection; the focus stays.
        for (int32_t i = 0; i < count_ && w.IsWindow(window_); ++i) {
          if (selected_[size_t(i)]) ChangeState(i, 0, LVIS_SELECTED);
        }
      }
      if (!w.IsWindow(window_)) return 0;
      pressedRow_ = row;
      if (message == WM_LBUTTONDBLCLK) {
        NotifyActivate(NM_DBLCLK, row, SubItemAt(p.x), p);
        if (row >= 0 && w.IsWindow(window_)) NotifyActivate(LVN_ITEMACTIVATE, row, SubItemAt(p.x), p);
      }
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      const POINT p{PointX(lParam), PointY(lParam)};
      if (pressedRow_ == -2) return message == WM_RBUTTONUP ? Default(message, wParam, lParam) : 0;
      pressedRow_ = -2;
      NotifyActivate(message == WM_LBUTTONUP ? NM_CLICK : NM_RCLICK, RowAt(p), SubItemAt(p.x), p);
      if (message == WM_RBUTTONUP && w.IsWindow(window_)) return Default(message, wParam, lParam);
      return 0;
    }
    case WM_KEYDOWN: {
      NMLVKEYDOWN key;
      key.hdr.code = LVN_KEYDOWN;
      key.wVKey = uint16_t(wParam);
      NotifyParent(key.hdr);
      if (!w.IsWindow(window_)) return 0;
      const bool control = (w.KeyState(VK_CONTROL) & 0x8000) != 0;
      const bool shift = (w.KeyState(VK_SHIFT) & 0x8000) != 0;
      const int32_t page = std::max(1, CountPerPage());
      const int32_t from = focus_ >= 0 ? focus_ : -1;
      int64_t target = -1;
      switch (wParam) {
        case VK_UP: target = from < 0 ? 0 : from - 1; break;
        case VK_DOWN: target = int64_t(from) + 1; break;
        case VK_PRIOR: target = from < 0 ? 0 : (from == top_ ? int64_t(from) - page + 1 : top_); break;
        case VK_NEXT: {
          const int64_t bottom = int64_t(top_) + page - 1;
          target = from == bottom ? int64_t(from) + page - 1 : bottom;
          break;
        }
        case VK_HOME: target = 0; break;
        case VK_END: target = int64_t(count_) - 1; break;
        case VK_SPACE:
          if (focus_ >= 0) SelectByUser(focus_, control, false, false);
          return 0;
        case VK_RETURN:
          if (focus_ >= 0) {
            NotifyActivate(NM_RETURN, focus_, 0, POINT{});
            if (w.IsWindow(window_) && focus_ >= 0) NotifyActivate(LVN_ITEMACTIVATE, focus_, 0, POINT{});
          }
          return 0;
        case 'A':
          if (control && !(Style() & LVS_SINGLESEL)) SetState(-1, LVIS_SELECTED, LVIS_SELECTED);
          return 0;
        default:
          return 0;
      }
      if (count_ == 0) return 0;
      const auto index = int32_t(std::clamp<int64_t>(target, 0, count_ - 1));
      SelectByUser(index, false, shift, control);
      if (w.IsWindow(window_)) EnsureVisible(index);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      focused_ = message == WM_SETFOCUS;
      InvalidateAll();
      NMHDR note;
      note.code = focused_ ? NM_SETFOCUS : NM_KILLFOCUS;
      NotifyParent(note);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
  }
  return Default(message, wParam, lParam);
}

void ListViewControl::Paint() {
  WindowSystem& w = Windows();
  Graphics& g = Draw();
  PAINTSTRUCT ps;
  const ObjectHandle dc = w.BeginPaint(window_, ps);
  if (!dc) return;
  const RECT client = w.ClientRect(window_);
  g.FillRect(dc, client, g.GetSysColorBrush(COLOR_WINDOW));
  HeaderControl* h = Header();
  const int32_t header = HeaderHeight();
  const int32_t row = RowHeight();
  const int64_t last = std::min<int64_t>(count_, int64_t(top_) + (client.bottom - header) / row + 1);
  g.SelectObject(dc, FontOrDefault());
  g.SetBkMode(dc, TRANSPARENT);
  const bool fullRow = (exStyle_ & LVS_EX_FULLROWSELECT) != 0;
  const bool showSelection = focused_ || (Style() & LVS_SHOWSELALWAYS);
  int32_t iconWidth = 0;
  int32_t iconHeight = 0;
  if (smallImages_) g.ImageListIconSize(smallImages_, &iconWidth, &iconHeight);
  for (int64_t i = top_; i < last && h; ++i) {
    const auto index = int32_t(i);
    const RECT rect = RowRect(index);
    const bool selected = selected_[size_t(index)];
    if (Style() & LVS_OWNERDRAWFIXED) {
      DRAWITEMSTRUCT draw;
      draw.CtlType = ODT_LISTVIEW;
      draw.CtlID = uint32_t(w.GetLong(window_, GWLP_ID));
      draw.itemID = uint32_t(index);
      draw.itemAction = ODA_DRAWENTIRE;
      draw.itemState = (selected ? ODS_SELECTED : 0) | (focused_ && focus_ == index ? ODS_FOCUS : 0);
      draw.hwndItem = window_;
      draw.hDC = dc;
      draw.rcItem = rect;
      draw.itemData = size_t(index) < items_.size() ? uintptr_t(items_[size_t(index)].lParam) : 0;
      const WindowHandle parent = w.Parent(window_);
      if (parent) w.Send(parent, WM_DRAWITEM, draw.CtlID, reinterpret_cast<intptr_t>(&draw));
      if (!w.IsWindow(window_)) return;
      continue;
    }
    const ObjectHandle band = g.GetSysColorBrush(focused_ ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
    int32_t left = -xOffset_;
    for (int column : h->Order()) {
      const int32_t width = h->Items()[size_t(column)].width;
      RECT cell{left, rect.top, left + width, rect.bottom};
      left = cell.right;
      if (cell.Empty()) continue;
      const int32_t sub = size_t(column) < subItems_.size() ? subItems_[size_t(column)] : column;
      int32_t image = I_IMAGENONE;
      const std::u16string text = TextOf(index, sub, sub == 0 ? &image : nullptr);
      if (!w.IsWindow(window_)) return;
      RECT label = cell;
      if (sub == 0 && smallImages_) {
        if (image >= 0) g.ImageListDraw(smallImages_, image, dc, cell.left + 2, cell.top + (row - iconHeight) / 2, 0);
        label.left += iconWidth + 2;
      }
      const bool lit = selected && showSelection && (fullRow || sub == 0);
      if (lit) g.FillRect(dc, label, band);
      g.SetTextColor(dc, w.SystemColor(lit && focused_ ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      RECT textRect{label.left + kCellPadding, label.top, label.right - kCellPadding, label.bottom};
      uint32_t format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
      const int justify = h->Items()[size_t(column)].fmt & HDF_JUSTIFYMASK;
      if (justify == HDF_RIGHT) format |= DT_RIGHT;
      if (justify == HDF_CENTER) format |= DT_CENTER;
      if (textRect.right > textRect.left) g.DrawText(dc, text, textRect, format);
    }
    if (focused_ && focus_ == index) {
      RECT focusRect = rect;
      g.DrawFocusRect(dc, focusRect);
    }
  }
  w.EndPaint(window_, ps);
}

}  // namespace bh::platform
