// Tab controls: a row of tabs over a display area. A click on another tab
// asks the parent (TCN_SELCHANGING, which may refuse), selects, then tells
// it (TCN_SELCHANGE); messages select silently.
#include <cstring>

#include "winsys/controls/ControlClasses.h"

namespace bh::platform {
namespace {

constexpr int32_t kTabPadding = 6;
constexpr int32_t kTabInset = 2;
// The display area's margins below the tabs (sides and bottom).
constexpr int32_t kDisplayMargin = 4;

struct TabHitTest {
  POINT pt;
  uint32_t flags = 0;
};

}  // namespace

RECT TabControl::TabRect(int index) const {
  int32_t x = kTabInset;
  for (int i = 0; i < index; ++i) x += MeasureText(tabs_[size_t(i)].text) + 2 * kTabPadding;
  const int32_t width = MeasureText(tabs_[size_t(index)].text) + 2 * kTabPadding;
  return RECT{x, kTabInset, x + width, kTabInset + RowHeight()};
}

intptr_t TabControl::Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowSystem& w = Windows();
  intptr_t result = 0;
  if (HandleFont(message, wParam, lParam, result)) return result;
  switch (message) {
    case TCM_GETITEMCOUNT:
      return intptr_t(tabs_.size());
    case TCM_INSERTITEMW: {
      const auto* in = reinterpret_cast<const TCITEMW*>(lParam);
      if (!in) return -1;
      Tab tab;
      if ((in->mask & TCIF_TEXT) && in->pszText) tab.text = in->pszText;
      if (in->mask & TCIF_IMAGE) tab.image = in->iImage;
      if (in->mask & TCIF_PARAM) tab.lParam = in->lParam;
      const int at = std::clamp(int(wParam), 0, int(tabs_.size()));
      tabs_.insert(tabs_.begin() + at, std::move(tab));
      // The first tab of an empty control is the selected one.
      if (selected_ < 0) selected_ = 0;
      else if (at <= selected_) ++selected_;
      InvalidateAll();
      return at;
    }
    case TCM_SETITEMW:
    case TCM_GETITEMW: {
      auto* item = reinterpret_cast<TCITEMW*>(lParam);
      if (!item || wParam >= tabs_.size()) return 0;
      Tab& tab = tabs_[wParam];
      if (message == TCM_SETITEMW) {
        if ((item->mask & TCIF_TEXT) && item->pszText) tab.text = item->pszText;
        if (item->mask & TCIF_IMAGE) tab.image = item->iImage;
        if (item->mask & TCIF_PARAM) tab.lParam = item->lParam;
        InvalidateAll();
        return 1;
      }
      if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
        const size_t n = std::min(tab.text.size(), size_t(item->cchTextMax - 1));
        std::memcpy(item->pszText, tab.text.data(), n * sizeof(char16_t));
        item->pszText[n] = 0;
      }
      if (item->mask & TCIF_IMAGE) item->iImage = tab.image;
      if (item->mask & TCIF_PARAM) item->lParam = tab.lParam;
      return 1;
    }
    case TCM_DELETEITEM: {
      if (wParam >= tabs_.size()) return 0;
      tabs_.erase(tabs_.begin() + intptr_t(wParam));
      if (int(wParam) == selected_) selected_ = -1;
      else if (int(wParam) < selected_) --selected_;
      InvalidateAll();
      return 1;
    }
    case TCM_DELETEALLITEMS:
      tabs_.clear();
      selected_ = -1;
      InvalidateAll();
      return 1;
    case TCM_GETCURSEL:
      return selected_;
    case TCM_SETCURSEL: {
      const int old = selected_;
      if (wParam >= tabs_.size()) return -1;
      selected_ = int(wParam);
      InvalidateAll();
      return old;
    }
    case TCM_GETITEMRECT:
      if (!lParam || wParam >= tabs_.size()) return 0;
      *reinterpret_cast<RECT*>(lParam) = TabRect(int(wParam));
      return 1;
    case TCM_HITTEST: {
      auto* info = reinterpret_cast<TabHitTest*>(lParam);
      if (!info) return -1;
      for (size_t i = 0; i < tabs_.size(); ++i) {
        if (TabRect(int(i)).Contains(info->pt)) {
          info->flags = 6;  // on the item
          return intptr_t(i);
        }
      }
      info->flags = 1;  // nowhere
      return -1;
    }
    case TCM_ADJUSTRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r) return 0;
      const int32_t top = RowHeight() + kDisplayMargin;
      // FALSE: the display area of a window rectangle; TRUE: the inverse.
      const int32_t sign = wParam ? -1 : 1;
      r->left += sign * kDisplayMargin;
      r->right -= sign * kDisplayMargin;
      r->bottom -= sign * kDisplayMargin;
      r->top += sign * top;
      return 0;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
    case WM_KEYDOWN: {
      int next = -1;
      if (message == WM_LBUTTONDOWN) {
        const POINT p{PointX(lParam), PointY(lParam)};
        for (size_t i = 0; i < tabs_.size(); ++i) {
          if (TabRect(int(i)).Contains(p)) next = int(i);
        }
        w.SetFocus(window_);
        if (!w.IsWindow(window_)) return 0;
      } else if (wParam == VK_LEFT || wParam == VK_RIGHT) {
        next = selected_ + (wParam == VK_LEFT ? -1 : 1);
        if (next < 0 || size_t(next) >= tabs_.size()) next = -1;
      } else {
        return Default(message, wParam, lParam);
      }
      if (next < 0 || next == selected_) return 0;
      NMHDR asking;
      asking.code = TCN_SELCHANGING;
      if (NotifyParent(asking) != 0 || !w.IsWindow(window_)) return 0;
      if (size_t(next) >= tabs_.size()) return 0;
      selected_ = next;
      InvalidateAll();
      NMHDR changed;
      changed.code = TCN_SELCHANGE;
      NotifyParent(changed);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      focused_ = message == WM_SETFOCUS;
      InvalidateAll();
      return 0;
    case WM_SIZE:
      InvalidateAll();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
  }
  return Default(message, wParam, lParam);
}

void TabControl::Paint() {
  WindowSystem& w = Windows();
  Graphics& g = Draw();
  PAINTSTRUCT ps;
  const ObjectHandle dc = w.BeginPaint(window_, ps);
  if (!dc) return;
  const RECT client = w.ClientRect(window_);
  g.FillRect(dc, client, g.GetSysColorBrush(COLOR_BTNFACE));
  RECT frame{client.left, kTabInset + RowHeight(), client.right, client.bottom};
  if (!frame.Empty()) g.DrawEdge(dc, frame, EDGE_RAISED, BF_RECT);
  g.SelectObject(dc, FontOrDefault());
  g.SetBkMode(dc, TRANSPARENT);
  g.SetTextColor(dc, w.SystemColor(COLOR_BTNTEXT));
  for (size_t i = 0; i < tabs_.size(); ++i) {
    RECT tab = TabRect(int(i));
    const bool selected = int(i) == selected_;
    // The selected tab stands out and joins the display area.
    if (selected) tab = RECT{tab.left - 2, tab.top - 2, tab.right + 2, tab.bottom + 1};
    g.FillRect(dc, tab, g.GetSysColorBrush(COLOR_BTNFACE));
    g.DrawEdge(dc, tab, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
    RECT text = tab;
    g.DrawText(dc, tabs_[i].text, text, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
    if (selected && focused_) {
      RECT focus{tab.left + 3, tab.top + 3, tab.right - 3, tab.bottom - 2};
      g.DrawFocusRect(dc, focus);
    }
  }
  w.EndPaint(window_, ps);
}

}  // namespace bh::platform
