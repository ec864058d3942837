// Balloons and tooltips of notification-area icons. Timing runs on window
// timers, so it follows the main loop's clock.
#include <algorithm>

#include "winsys/controls/ControlClasses.h"

namespace bh::platform {

namespace {

constexpr uintptr_t kPopupShowTimer = 1;
constexpr uintptr_t kPopupCloseTimer = 2;
constexpr uint32_t kPopupHoverMs = 500;
constexpr uint32_t kPopupTipMs = 5000;
// A balloon stays at least this long, whatever time-out it was given.
constexpr uint32_t kShortestBalloonMs = 1000;
constexpr int32_t kPopupPadding = 8;
constexpr int32_t kPopupGap = 4;
constexpr int32_t kPopupTextWidth = 320;

}  // namespace

intptr_t TrayPopupControl::Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowSystem& w = Windows();
  intptr_t fontResult = 0;
  if (HandleFont(message, wParam, lParam, fontResult)) return fontResult;
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      const auto* popup = create ? static_cast<const WindowSystem::TrayPopup*>(create->lpCreateParams) : nullptr;
      if (!popup) return -1;
      popup_ = *popup;
      Layout();
      if (popup_.balloon) {
        w.ShowWindow(window_, SW_SHOWNA);
        w.SetTimer(window_, kPopupCloseTimer, std::max(popup_.timeoutMs, kShortestBalloonMs));
      } else {
        w.SetTimer(window_, kPopupShowTimer, kPopupHoverMs);
      }
      return 0;
    }
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_TIMER:
      if (wParam == kPopupShowTimer) {
        w.KillTimer(window_, kPopupShowTimer);
        w.ShowWindow(window_, SW_SHOWNA);
        w.SetTimer(window_, kPopupCloseTimer, kPopupTipMs);
      } else if (wParam == kPopupCloseTimer) {
        Close();
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // A click on a balloon is reported to the icon's window; either kind
      // goes away.
      if (popup_.balloon && message == WM_LBUTTONDOWN) {
        w.ClickBalloon(popup_.window, popup_.id);
      } else {
        Close();
      }
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    default:
      return Default(message, wParam, lParam);
  }
}

void TrayPopupControl::Close() { Windows().CloseTrayPopup(popup_.window, popup_.id, popup_.balloon); }

void TrayPopupControl::Layout() {
  WindowSystem& w = Windows();
  Graphics& g = Draw();
  const ObjectHandle dc = g.CreateCompatibleDC(0);
  g.SelectObject(dc, FontOrDefault());
  titleRect_ = RECT{};
  if (!popup_.title.empty()) {
    titleRect_ = RECT{0, 0, kPopupTextWidth, 0};
    g.DrawText(dc, popup_.title, titleRect_, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
    titleRect_.right = std::min(titleRect_.right, kPopupTextWidth);
  }
  textRect_ = RECT{0, 0, kPopupTextWidth, 0};
  g.DrawText(dc, popup_.text, textRect_, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | DT_WORDBREAK);
  g.DeleteDC(dc);
  const int32_t titleHeight = titleRect_.Height() ? titleRect_.Height() + kPopupGap : 0;
  const int32_t width = std::max(titleRect_.Width(), textRect_.Width()) + 2 * kPopupPadding;
  const int32_t height = titleHeight + textRect_.Height() + 2 * kPopupPadding;
  titleRect_ = RECT{kPopupPadding, kPopupPadding, width - kPopupPadding, kPopupPadding + titleRect_.Height()};
  textRect_ = RECT{kPopupPadding, kPopupPadding + titleHeight, width - kPopupPadding, height - kPopupPadding};

  // Next to the icon, inside the monitor it is on.
  MONITORINFO monitor;
  w.MonitorInfo(w.MonitorFromRect(popup_.anchor, MONITOR_DEFAULTTONEAREST), monitor);
  const RECT screen = monitor.rcMonitor;
  const bool above = popup_.anchor.top > (screen.top + screen.bottom) / 2;
  int32_t x = popup_.anchor.right - width;
  int32_t y = above ? popup_.anchor.top - kPopupGap - height : popup_.anchor.bottom + kPopupGap;
  x = std::clamp(x, screen.left, std::max(screen.left, screen.right - width));
  y = std::clamp(y, screen.top, std::max(screen.top, screen.bottom - height));
  w.SetPosition(window_, HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE);
}

void TrayPopupControl::Paint() {
  WindowSystem& w = Windows();
  Graphics& g = Draw();
  PAINTSTRUCT ps;
  const ObjectHandle dc = w.BeginPaint(window_, ps);
  if (!dc) return;
  const RECT client = w.ClientRect(window_);
  g.FillRect(dc, client, g.GetSysColorBrush(COLOR_INFOBK));
  g.FrameRect(dc, client, g.GetSysColorBrush(COLOR_INFOTEXT));
  g.SelectObject(dc, FontOrDefault());
  g.SetBkMode(dc, TRANSPARENT);
  g.SetTextColor(dc, w.SystemColor(COLOR_INFOTEXT));
  if (!popup_.title.empty()) {
    RECT title = titleRect_;
    g.DrawText(dc, popup_.title, title, DT_NOPREFIX | DT_SINGLELINE | DT_END_ELLIPSIS);
    // A rule under the title.
    g.FillRect(dc, RECT{title.left, title.bottom + kPopupGap / 2, title.right, title.bottom + kPopupGap / 2 + 1},
               g.GetSysColorBrush(COLOR_BTNSHADOW));
  }
  RECT text = textRect_;
  g.DrawText(dc, popup_.text, text, DT_NOPREFIX | DT_EXPANDTABS | DT_WORDBREAK);
  w.EndPaint(window_, ps);
}

}  // namespace bh::platform
