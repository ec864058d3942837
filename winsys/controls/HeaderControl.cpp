// Headers: column titles in display order. The user clicks a title, drags a
// divider (each step asked of the parent first) or, with HDS_DRAGDROP,
// drags a title to another place; the parent hears of each with HDN_*.
// Changes made by messages notify nobody.
#include <cstring>

#include "winsys/controls/ControlClasses.h"

namespace bh::platform {
namespace {

constexpr int32_t kDividerReach = 4;
constexpr int32_t kDragThreshold = 4;

void CopyOut(const std::u16string& text, char16_t* out, int32_t capacity) {
  if (!out || capacity <= 0) return;
  const size_t n = std::min(text.size(), size_t(capacity - 1));
  std::memcpy(out, text.data(), n * sizeof(char16_t));
  out[n] = 0;
}

}  // namespace

int32_t HeaderControl::TotalWidth() const {
  int32_t total = 0;
  for (const Item& item : items_) total += item.width;
  return total;
}

int32_t HeaderControl::ItemLeft(int index) const {
  int32_t x = 0;
  for (int i : order_) {
    if (i == index) return x;
    x += items_[size_t(i)].width;
  }
  return x;
}

int HeaderControl::Insert(int at, Item item) {
  at = std::clamp(at, 0, int(items_.size()));
  items_.insert(items_.begin() + at, std::move(item));
  for (int& i : order_) {
    if (i >= at) ++i;
  }
  // A new column shows at the place of its index.
  order_.insert(order_.begin() + std::min<size_t>(size_t(at), order_.size()), at);
  InvalidateAll();
  return at;
}

bool HeaderControl::Delete(int index) {
  if (index < 0 || size_t(index) >= items_.size()) return false;
  items_.erase(items_.begin() + index);
  std::erase(order_, index);
  for (int& i : order_) {
    if (i > index) --i;
  }
  InvalidateAll();
  return true;
}

bool HeaderControl::SetWidth(int index, int32_t width) {
  if (index < 0 || size_t(index) >= items_.size()) return false;
  items_[size_t(index)].width = std::max(0, width);
  InvalidateAll();
  return true;
}

int HeaderControl::ItemAt(int32_t x) const {
  int32_t left = 0;
  for (int i : order_) {
    const int32_t right = left + items_[size_t(i)].width;
    if (x >= left && x < right) return i;
    left = right;
  }
  return -1;
}

int HeaderControl::DividerAt(int32_t x) const {
  // The last divider within reach wins, so that a column dragged to zero
  // width can be pulled open again.
  int found = -1;
  int32_t right = 0;
  for (int i : order_) {
    right += items_[size_t(i)].width;
    if (std::abs(x - right) <= kDividerReach) found = i;
  }
  return found;
}

intptr_t HeaderControl::NotifyItem(uint32_t code, int index, HDITEMW* item) {
  NMHEADERW note;
  note.hdr.code = code;
  note.iItem = index;
  note.iButton = 0;
  note.pitem = item;
  return NotifyParent(note.hdr);
}

intptr_t HeaderControl::Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowSystem& w = Windows();
  intptr_t result = 0;
  if (HandleFont(message, wParam, lParam, result)) return result;
  switch (message) {
    case HDM_GETITEMCOUNT:
      return intptr_t(items_.size());
    case HDM_INSERTITEMW: {
      const auto* in = reinterpret_cast<const HDITEMW*>(lParam);
      if (!in) return -1;
      Item item;
      if (in->mask & HDI_WIDTH) item.width = std::max(0, in->cxy);
      if ((in->mask & HDI_TEXT) && in->pszText) item.text = in->pszText;
      if (in->mask & HDI_FORMAT) item.fmt = in->fmt;
      if (in->mask & HDI_LPARAM) item.lParam = in->lParam;
      return Insert(int(wParam), std::move(item));
    }
    case HDM_DELETEITEM:
      return Delete(int(wParam));
    case HDM_GETITEMW: {
      auto* out = reinterpret_cast<HDITEMW*>(lParam);
      const int index = int(wParam);
      if (!out || index < 0 || size_t(index) >= items_.size()) return 0;
      const Item& item = items_[size_t(index)];
      if (out->mask & HDI_WIDTH) out->cxy = item.width;
      if (out->mask & HDI_TEXT) CopyOut(item.text, out->pszText, out->cchTextMax);
      if (out->mask & HDI_FORMAT) out->fmt = item.fmt;
      if (out->mask & HDI_LPARAM) out->lParam = item.lParam;
      if (out->mask & HDI_ORDER) {
        out->iOrder = int32_t(std::find(order_.begin(), order_.end(), index) - order_.begin());
      }
      return 1;
    }
    case HDM_SETITEMW: {
      const auto* in = reinterpret_cast<const HDITEMW*>(lParam);
      const int index = int(wParam);
      if (!in || index < 0 || size_t(index) >= items_.size()) return 0;
      Item& item = items_[size_t(index)];
      if (in->mask & HDI_WIDTH) item.width = std::max(0, in->cxy);
      if ((in->mask & HDI_TEXT) && in->pszText) item.text = in->pszText;
      if (in->mask & HDI_FORMAT) item.fmt = in->fmt;
      if (in->mask & HDI_LPARAM) item.lParam = in->lParam;
      if (in->mask & HDI_ORDER) {
        std::erase(order_, index);
        order_.insert(order_.begin() + std::clamp<int32_t>(in->iOrder, 0, int32_t(order_.size())), index);
      }
      InvalidateAll();
      return 1;
    }
    case HDM_GETITEMRECT: {
      auto* out = reinterpret_cast<RECT*>(lParam);
      const int index = int(wParam);
      if (!out || index < 0 || size_t(index) >= items_.size()) return 0;
      const int32_t left = ItemLeft(index);
      *out = RECT{left, 0, left + items_[size_t(index)].width, w.ClientRect(window_).bottom};
      return 1;
    }
    case HDM_ORDERTOINDEX:
      return wParam < order_.size() ? order_[wParam] : intptr_t(wParam);
    case HDM_GETORDERARRAY: {
      auto* out = reinterpret_cast<int*>(lParam);
      if (!out || wParam != order_.size()) return 0;
      std::copy(order_.begin(), order_.end(), out);
      return 1;
    }
    case HDM_SETORDERARRAY: {
      const auto* in = reinterpret_cast<const int*>(lParam);
      if (!in || wParam != order_.size()) return 0;
      std::vector<int> order(in, in + wParam);
      std::vector<int> sorted = order;
      std::sort(sorted.begin(), sorted.end());
      for (size_t i = 0; i < sorted.size(); ++i) {
        if (sorted[i] != int(i)) return 0;  // not a permutation
      }
      order_ = std::move(order);
      InvalidateAll();
      return 1;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      const int32_t x = PointX(lParam);
      const int divider = DividerAt(x);
      if (divider >= 0) {
        if (message == WM_LBUTTONDBLCLK) {
          NotifyItem(HDN_DIVIDERDBLCLICKW, divider, nullptr);
          return 0;
        }
        HDITEMW item;
        item.mask = HDI_WIDTH;
        item.cxy = items_[size_t(divider)].width;
        if (NotifyItem(HDN_BEGINTRACKW, divider, &item) != 0 || !w.IsWindow(window_)) return 0;
        press_ = Press::Divider;
      } else {
        press_ = Press::Item;
      }
      pressed_ = divider >= 0 ? divider : ItemAt(x);
      if (pressed_ < 0) {
        press_ = Press::None;
        return 0;
      }
      pressX_ = x;
      dragX_ = x;
      startWidth_ = items_[size_t(pressed_)].width;
      w.SetCapture(window_);
      InvalidateAll();
      return 0;
    }
    case WM_MOUSEMOVE: {
      const int32_t x = PointX(lParam);
      if (press_ == Press::Divider) {
        const int32_t width = std::max(0, startWidth_ + x - pressX_);
        if (width == items_[size_t(pressed_)].width) return 0;
        HDITEMW item;
        item.mask = HDI_WIDTH;
        item.cxy = width;
        const int index = pressed_;
        if (NotifyItem(HDN_ITEMCHANGINGW, index, &item) != 0 || !w.IsWindow(window_)) return 0;
        if (press_ != Press::Divider || size_t(index) >= items_.size()) return 0;
        items_[size_t(index)].width = std::max(0, item.cxy);
        InvalidateAll();
        NotifyItem(HDN_ITEMCHANGEDW, index, &item);
      } else if (press_ == Press::Item && (Style() & HDS_DRAGDROP) && std::abs(x - pressX_) > kDragThreshold) {
        HDITEMW item;
        item.mask = HDI_ORDER;
        const int index = pressed_;
        item.iOrder = int32_t(std::find(order_.begin(), order_.end(), index) - order_.begin());
        if (NotifyItem(HDN_BEGINDRAG, index, &item) != 0) {
          // Refused: the press becomes nothing, not even a click.
          if (w.IsWindow(window_)) press_ = Press::None;
          return 0;
        }
        if (!w.IsWindow(window_)) return 0;
        press_ = Press::Drag;
        dragX_ = x;
        InvalidateAll();
      } else if (press_ == Press::Drag) {
        dragX_ = x;
        InvalidateAll();
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      const Press press = press_;
      const int index = pressed_;
      press_ = Press::None;
      pressed_ = -1;
      if (w.Capture() == window_) w.ReleaseCapture();
      InvalidateAll();
      const int32_t x = PointX(lParam);
      if (press == Press::Item && ItemAt(x) == index && PointY(lParam) >= 0 &&
          PointY(lParam) < w.ClientRect(window_).bottom) {
        NotifyItem(HDN_ITEMCLICKW, index, nullptr);
      } else if (press == Press::Divider) {
        HDITEMW item;
        item.mask = HDI_WIDTH;
        item.cxy = items_[size_t(index)].width;
        NotifyItem(HDN_ENDTRACKW, index, &item);
      } else if (press == Press::Drag) {
        // The new place is the column under the pointer (the ends beyond).
        int32_t target = int32_t(order_.size()) - 1;
        int32_t left = 0;
        for (size_t i = 0; i < order_.size(); ++i) {
          left += items_[size_t(order_[i])].width;
          if (x < left) {
            target = int32_t(i);
            break;
          }
        }
        if (x < 0) target = 0;
        HDITEMW item;
        item.mask = HDI_ORDER;
        item.iOrder = target;
        if (NotifyItem(HDN_ENDDRAG, index, &item) != 0 || !w.IsWindow(window_)) return 0;
        if (size_t(index) >= items_.size()) return 0;
        std::erase(order_, index);
        order_.insert(order_.begin() + std::clamp<int32_t>(item.iOrder, 0, int32_t(order_.size())), index);
        InvalidateAll();
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (WindowHandle(lParam) != window_ && press_ != Press::None) {
        press_ = Press::None;
        pressed_ = -1;
        InvalidateAll();
      }
      return 0;
    case WM_SETCURSOR:
      return Default(message, wParam, lParam);
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
  }
  return Default(message, wParam, lParam);
}

void HeaderControl::Paint() {
  WindowSystem& w = Windows();
  Graphics& g = Draw();
  PAINTSTRUCT ps;
  const ObjectHandle dc = w.BeginPaint(window_, ps);
  if (!dc) return;
  const RECT client = w.ClientRect(window_);
  g.FillRect(dc, client, g.GetSysColorBrush(COLOR_BTNFACE));
  g.SelectObject(dc, FontOrDefault());
  g.SetBkMode(dc, TRANSPARENT);
  g.SetTextColor(dc, w.SystemColor(COLOR_BTNTEXT));
  int32_t left = 0;
  for (int index : order_) {
    const Item& item = items_[size_t(index)];
    RECT box{left, 0, left + item.width, client.bottom};
    left = box.right;
    if (box.Empty()) continue;
    const bool down = press_ == Press::Item && pressed_ == index;
    g.DrawEdge(dc, box, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    RECT text{box.left + 6, box.top, box.right - 6, box.bottom};
    const bool arrow = (item.fmt & (HDF_SORTUP | HDF_SORTDOWN)) != 0;
    if (arrow) text.right -= 14;
    uint32_t format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
    if ((item.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT) format |= DT_RIGHT;
    if ((item.fmt & HDF_JUSTIFYMASK) == HDF_CENTER) format |= DT_CENTER;
    if (text.right > text.left) g.DrawText(dc, item.text, text, format);
    if (arrow && box.Width() > 16) {
      // A small triangle pointing up (ascending) or down.
      const int32_t cx = box.right - 12;
      const int32_t cy = (box.top + box.bottom) / 2;
      const bool up = (item.fmt & HDF_SORTUP) != 0;
      const ObjectHandle brush = g.GetSysColorBrush(COLOR_BTNSHADOW);
      for (int32_t i = 0; i < 4; ++i) {
        const int32_t y = up ? cy - 2 + i : cy + 1 - i;
        const RECT row{cx - i, y, cx + i + 1, y + 1};
        g.FillRect(dc, row, brush);
      }
    }
  }
  if (press_ == Press::Drag) {
    // Where the dragged column would go.
    const RECT mark{dragX_ - 1, 0, dragX_ + 1, client.bottom};
    g.FillRect(dc, mark, g.GetSysColorBrush(COLOR_HIGHLIGHT));
  }
  w.EndPaint(window_, ps);
}

}  // namespace bh::platform
