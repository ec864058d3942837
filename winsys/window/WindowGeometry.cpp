// Showing, moving, sizing, z-order and placement of windows, and the
// default procedure that turns position changes into WM_MOVE and WM_SIZE.
#include <algorithm>

#include "winsys/window/WindowData.h"

namespace bh::platform {

namespace {

constexpr int32_t kMinimizedPosition = -32000;
constexpr int32_t kMinimizedWidth = 160;
constexpr int32_t kMinimizedHeight = 28;

}  // namespace

void WindowSystem::UpdateClientInsets(WindowData& data) {
  RECT insets{};
  const bool captioned = (data.style & WS_CAPTION) == WS_CAPTION;
  if (IsTopLevel(data) && (captioned || (data.style & WS_THICKFRAME))) {
    const FrameExtents e = backend_.ExtentsFor(data.style, data.exStyle);
    insets = RECT{e.left, e.top, e.right, e.bottom};
  } else {
    int32_t edge = 0;
    if (data.style & WS_BORDER) edge += 1;
    if (data.exStyle & WS_EX_DLGMODALFRAME) edge += 3;
    insets = RECT{edge, edge, edge, edge};
  }
  int32_t inner = 0;
  if (data.exStyle & WS_EX_CLIENTEDGE) inner += 2;
  if (data.exStyle & WS_EX_STATICEDGE) inner += 1;
  insets = RECT{insets.left + inner, insets.top + inner, insets.right + inner, insets.bottom + inner};
  if (data.style & WS_VSCROLL) insets.right += 17;
  if (data.style & WS_HSCROLL) insets.bottom += 17;
  data.insets = insets;
}

RECT WindowSystem::ScreenRectOf(const WindowData& data) const {
  if (!data.IsChild()) return data.rect;
  const WindowData* parent = Find(data.parent);
  const RECT client = ClientScreenRect(*parent);
  return Offset(data.rect, client.left, client.top);
}

RECT WindowSystem::ClientScreenRect(const WindowData& data) const {
  const RECT window = ScreenRectOf(data);
  const RECT client = data.ClientArea();
  return Offset(client, window.left + data.insets.left, window.top + data.insets.top);
}

RECT WindowSystem::WindowRect(WindowHandle window) const {
  WindowData* d = FindAlive(window);
  return d ? ScreenRectOf(*d) : RECT{};
}

RECT WindowSystem::ClientRect(WindowHandle window) const {
  WindowData* d = FindAlive(window);
  return d ? d->ClientArea() : RECT{};
}

POINT WindowSystem::ClientToScreen(WindowHandle window, POINT p) const {
  WindowData* d = FindAlive(window);
  if (!d) return p;
  const RECT c = ClientScreenRect(*d);
  return POINT{p.x + c.left, p.y + c.top};
}

POINT WindowSystem::ScreenToClient(WindowHandle window, POINT p) const {
  WindowData* d = FindAlive(window);
  if (!d) return p;
  const RECT c = ClientScreenRect(*d);
  return POINT{p.x - c.left, p.y - c.top};
}

bool WindowSystem::IsVisible(WindowHandle window) const {
  for (WindowData* d = FindAlive(window); d; d = d->IsChild() ? Find(d->parent) : nullptr) {
    if (!d->Visible()) return false;
    if (!d->IsChild()) return !d->messageOnly;
  }
  return false;
}

bool WindowSystem::IsIconic(WindowHandle window) const {
  WindowData* d = FindAlive(window);
  return d && (d->style & WS_MINIMIZE);
}

bool WindowSystem::IsZoomed(WindowHandle window) const {
  WindowData* d = FindAlive(window);
  return d && (d->style & WS_MAXIMIZE);
}

void WindowSystem::SendMinMax(WindowData& data, MINMAXINFO& info) {
  MONITORINFO monitor;
  MonitorInfo(MonitorFromRect(data.rect, MONITOR_DEFAULTTONEAREST), monitor);
  const RECT work = monitor.rcWork;
  const RECT& in = data.insets;
  info.ptMaxSize = POINT{work.Width() + in.left + in.right, work.Height() + in.left + in.bottom};
  info.ptMaxPosition = POINT{work.left - monitor.rcMonitor.left - in.left, work.top - monitor.rcMonitor.top - in.left};
  info.ptMinTrackSize = POINT{SystemMetric(SM_CXMINTRACK), SystemMetric(SM_CYMINTRACK)};
  info.ptMaxTrackSize = POINT{SystemMetric(SM_CXVIRTUALSCREEN) + in.left + in.right,
                              SystemMetric(SM_CYVIRTUALSCREEN) + in.top + in.bottom};
  Send(data.handle, WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
}

void WindowSystem::StampNormalRect(WindowData& data) {
  if (!(data.style & (WS_MINIMIZE | WS_MAXIMIZE))) data.normalRect = data.rect;
}

bool WindowSystem::SetPosition(WindowHandle window, WindowHandle insertAfter, int32_t x, int32_t y, int32_t width,
                               int32_t height, uint32_t flags) {
  CheckThread();
  WindowData* d = FindAlive(window);
  if (!d || d->messageOnly) return false;
  WINDOWPOS pos{window, insertAfter, x, y, width, height, flags};
  if (flags & SWP_NOMOVE) {
    pos.x = d->rect.left;
    pos.y = d->rect.top;
  }
  if (flags & SWP_NOSIZE) {
    pos.cx = d->rect.Width();
    pos.cy = d->rect.Height();
  }
  if (!(flags & SWP_NOSENDCHANGING)) {
    Send(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<intptr_t>(&pos));
    if (!(d = FindAlive(window))) return false;
  }
  flags = pos.flags;
  const RECT oldRect = d->rect;
  const RECT oldScreen = ScreenRectOf(*d);
  const RECT oldClient = d->ClientArea();
  const bool wasVisible = d->Visible();

  RECT rect = d->rect;
  if (!(flags & SWP_NOMOVE)) rect = Offset(rect, pos.x - rect.left, pos.y - rect.top);
  if (!(flags & SWP_NOSIZE)) {
    rect.right = rect.left + std::max(0, pos.cx);
    rect.bottom = rect.top + std::max(0, pos.cy);
  }
  d->rect = rect;
  if (flags & SWP_FRAMECHANGED) UpdateClientInsets(*d);
  const RECT newClient = d->ClientArea();
  const bool moved = rect.left != oldRect.left || rect.top != oldRect.top;
  const bool sized = rect.Width() != oldRect.Width() || rect.Height() != oldRect.Height() ||
                     newClient.right != oldClient.right || newClient.bottom != oldClient.bottom;
  if ((flags & SWP_SHOWWINDOW) && !wasVisible) d->style |= WS_VISIBLE;
  if ((flags & SWP_HIDEWINDOW) && wasVisible) d->style &= ~WS_VISIBLE;
  const bool shown = !wasVisible && d->Visible();
  const bool hidden = wasVisible && !d->Visible();

  if (!(flags & SWP_NOZORDER)) {
    if (d->IsChild()) {
      WindowData* parent = Find(d->parent);
      std::erase(parent->children, window);
      auto at = parent->children.begin();
      if (insertAfter == HWND_BOTTOM) {
        at = parent->children.end();
      } else if (insertAfter != HWND_TOP && insertAfter != HWND_TOPMOST && insertAfter != HWND_NOTOPMOST) {
        auto it = std::find(parent->children.begin(), parent->children.end(), insertAfter);
        if (it != parent->children.end()) at = it + 1;
      }
      parent->children.insert(at, window);
    } else {
      InsertTopLevel(*d, insertAfter);
    }
  }
  if (IsTopLevel(*d) && sized) ResizeBuffer(*d);

  if (!(flags & SWP_NOREDRAW)) {
    if (d->Visible() && (moved || sized || shown || (flags & SWP_FRAMECHANGED))) {
      InvalidateInternal(*d, d->ClientArea(), true, true);
      d->frameDirty = true;
      RefreshDirty(*d);
    }
    if (d->IsChild() && wasVisible && (moved || sized || hidden)) InvalidateParentArea(*d, oldScreen);
  }

  // The flags say what really changed (a new frame can change the client
  // size of a window that kept its size).
  WINDOWPOS changed{window, insertAfter, rect.left, rect.top, rect.Width(), rect.Height(),
                    flags & ~(SWP_NOMOVE | SWP_NOSIZE)};
  if (!moved) changed.flags |= SWP_NOMOVE;
  if (!sized) changed.flags |= SWP_NOSIZE;
  if (!(flags & SWP_NOSENDCHANGING) || moved || sized || shown || hidden) {
    Send(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<intptr_t>(&changed));
    if (!(d = FindAlive(window))) return true;
  }
  if (IsTopLevel(*d)) {
    StampNormalRect(*d);
    backend_.TopLevelChanged(window);
    if (d->Visible() && !(flags & SWP_NOACTIVATE) && (flags & (SWP_SHOWWINDOW) || !(flags & SWP_NOZORDER)) &&
        !d->Disabled()) {
      ActivateInternal(window, WA_ACTIVE);
    }
    if (hidden && active_ == window) ActivateSomeOther(window);
  }
  return true;
}

bool WindowSystem::MoveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height,
                              bool repaint) {
  return SetPosition(window, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

bool WindowSystem::BringToTop(WindowHandle window) {
  WindowData* d = FindAlive(window);
  if (!d) return false;
  return SetPosition(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void WindowSystem::ShowInternal(WindowData& data, bool show, uint32_t extraFlags) {
  SetPosition(data.handle, 0, 0, 0, 0, 0,
              SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) | extraFlags);
}

bool WindowSystem::ShowWindow(WindowHandle window, int command) {
  WindowData* d = FindAlive(window);
  if (!d || d->messageOnly) return false;
  const bool wasVisible = d->Visible();
  const bool topLevel = IsTopLevel(*d);
  auto sendShow = [&](bool show) {
    if (show != wasVisible) Send(window, WM_SHOWWINDOW, show ? 1 : 0, 0);
    return FindAlive(window);
  };
  auto maximizedRect = [&](WindowData& w) {
    MINMAXINFO info;
    SendMinMax(w, info);
    MONITORINFO monitor;
    MonitorInfo(MonitorFromRect(w.normalRect, MONITOR_DEFAULTTONEAREST), monitor);
    const int32_t x = monitor.rcMonitor.left + info.ptMaxPosition.x;
    const int32_t y = monitor.rcMonitor.top + info.ptMaxPosition.y;
    return RECT{x, y, x + info.ptMaxSize.x, y + info.ptMaxSize.y};
  };
  auto placeAt = [&](const RECT& r, uint32_t flags) {
    SetPosition(window, 0, r.left, r.top, r.Width(), r.Height(), flags | SWP_NOZORDER | SWP_FRAMECHANGED);
  };

  switch (command) {
    case SW_HIDE:
      if (!wasVisible) return false;
      if (!sendShow(false)) return true;
      ShowInternal(*FindAlive(window), false, SWP_NOACTIVATE);
      return true;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE: {
      if (!(d = sendShow(true))) return wasVisible;
      const uint32_t activate = command == SW_SHOWMINIMIZED ? 0 : SWP_NOACTIVATE;
      if (!(d->style & WS_MINIMIZE)) {
        d->restoreToMaximized = (d->style & WS_MAXIMIZE) != 0;
        d->style = (d->style & ~WS_MAXIMIZE) | WS_MINIMIZE;
        placeAt(RECT{kMinimizedPosition, kMinimizedPosition, kMinimizedPosition + kMinimizedWidth,
                     kMinimizedPosition + kMinimizedHeight},
                SWP_SHOWWINDOW | activate);
      } else {
        ShowInternal(*d, true, activate);
      }
      if ((d = FindAlive(window)) && command == SW_MINIMIZE && active_ == window) ActivateSomeOther(window);
      return wasVisible;
    }
    case SW_SHOWMAXIMIZED: {
      if (!(d = sendShow(true))) return wasVisible;
      if (!(d->style & WS_MAXIMIZE) && topLevel) {
        d->style = (d->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
        placeAt(maximizedRect(*d), SWP_SHOWWINDOW);
      } else {
        ShowInternal(*d, true, 0);
      }
      return wasVisible;
    }
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
    case SW_SHOWNOACTIVATE: {
      if (!(d = sendShow(true))) return wasVisible;
      const uint32_t activate = command == SW_SHOWNOACTIVATE ? SWP_NOACTIVATE : 0;
      if (d->style & WS_MINIMIZE) {
        d->style &= ~WS_MINIMIZE;
        if (d->restoreToMaximized) {
          d->style |= WS_MAXIMIZE;
          placeAt(maximizedRect(*d), SWP_SHOWWINDOW | activate);
        } else {
          placeAt(d->normalRect, SWP_SHOWWINDOW | activate);
        }
      } else if ((d->style & WS_MAXIMIZE) && command != SW_SHOWNOACTIVATE) {
        d->style &= ~WS_MAXIMIZE;
        placeAt(d->normalRect, SWP_SHOWWINDOW | activate);
      } else {
        ShowInternal(*d, true, activate);
      }
      return wasVisible;
    }
    case SW_SHOW:
    case SW_SHOWNA:
    default: {
      if (!(d = sendShow(true))) return wasVisible;
      ShowInternal(*d, true, command == SW_SHOW && topLevel ? 0 : SWP_NOACTIVATE);
      return wasVisible;
    }
  }
}

RECT WindowSystem::WorkspaceOffsetRect(const RECT& r, bool toWorkspace) const {
  MONITORINFO primary;
  MonitorInfo(PrimaryMonitor(), primary);
  const int32_t dx = primary.rcWork.left - primary.rcMonitor.left;
  const int32_t dy = primary.rcWork.top - primary.rcMonitor.top;
  return toWorkspace ? Offset(r, -dx, -dy) : Offset(r, dx, dy);
}

bool WindowSystem::Placement(WindowHandle window, WINDOWPLACEMENT& out) const {
  WindowData* d = FindAlive(window);
  if (!d) return false;
  out.length = sizeof(WINDOWPLACEMENT);
  out.flags = d->restoreToMaximized && (d->style & WS_MINIMIZE) ? WPF_RESTORETOMAXIMIZED : 0;
  out.showCmd = (d->style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                : (d->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                           : SW_SHOWNORMAL;
  out.ptMinPosition = POINT{-1, -1};
  out.ptMaxPosition = POINT{-1, -1};
  const RECT normal = (d->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? d->normalRect : d->rect;
  out.rcNormalPosition = IsTopLevel(*d) ? WorkspaceOffsetRect(normal, true) : normal;
  return true;
}

bool WindowSystem::SetPlacement(WindowHandle window, const WINDOWPLACEMENT& placement) {
  WindowData* d = FindAlive(window);
  if (!d) return false;
  const RECT normal = IsTopLevel(*d) ? WorkspaceOffsetRect(placement.rcNormalPosition, false)
                                     : placement.rcNormalPosition;
  d->normalRect = normal;
  d->restoreToMaximized = (placement.flags & WPF_RESTORETOMAXIMIZED) != 0;
  if (!(d->style & (WS_MINIMIZE | WS_MAXIMIZE))) {
    SetPosition(window, 0, normal.left, normal.top, normal.Width(), normal.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    if (!IsWindow(window)) return true;
  }
  switch (placement.showCmd) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      if (!IsIconic(window)) {
        const bool restoreMax = (placement.flags & WPF_RESTORETOMAXIMIZED) != 0;
        ShowWindow(window, int(placement.showCmd));
        if (WindowData* w = FindAlive(window)) w->restoreToMaximized = restoreMax;
      }
      return true;
    case SW_HIDE:
      ShowWindow(window, SW_HIDE);
      return true;
    default:
      ShowWindow(window, int(placement.showCmd));
      return true;
  }
}

// --- The default procedure ---

intptr_t WindowSystem::DefaultProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowData* d = FindAlive(window);
  if (!d) return 0;
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      if (create && create->lpszName) d->text = create->lpszName;
      return 1;
    }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_QUERYENDSESSION:
    case WM_NCACTIVATE:
      return 1;
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<const char16_t*>(lParam);
      d->text = text ? text : u"";
      if (IsTopLevel(*d)) backend_.TopLevelChanged(window);
      return 1;
    }
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<char16_t*>(lParam);
      if (!out || wParam == 0) return 0;
      const size_t n = std::min<size_t>(d->text.size(), wParam - 1);
      std::copy_n(d->text.data(), n, out);
      out[n] = u'\0';
      return intptr_t(n);
    }
    case WM_GETTEXTLENGTH:
      return intptr_t(d->text.size());
    case WM_SETICON: {
      ObjectHandle& slot = wParam ? d->bigIcon : d->smallIcon;
      const ObjectHandle old = slot;
      slot = ObjectHandle(lParam);
      if (IsTopLevel(*d)) backend_.TopLevelChanged(window);
      return intptr_t(old);
    }
    case WM_GETICON:
      return intptr_t(wParam ? d->bigIcon : d->smallIcon);
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      const bool overlapped = !(d->style & (WS_POPUP | WS_CHILD));
      if (pos && !(pos->flags & SWP_NOSIZE) && IsTopLevel(*d) && (overlapped || (d->style & WS_THICKFRAME)) &&
          !(d->style & WS_MINIMIZE)) {
        MINMAXINFO info;
        SendMinMax(*d, info);
        if (d->style & WS_MAXIMIZE) {
          pos->cx = std::min(pos->cx, info.ptMaxSize.x);
          pos->cy = std::min(pos->cy, info.ptMaxSize.y);
        } else {
          pos->cx = std::clamp(pos->cx, info.ptMinTrackSize.x, std::max(info.ptMinTrackSize.x, info.ptMaxTrackSize.x));
          pos->cy = std::clamp(pos->cy, info.ptMinTrackSize.y, std::max(info.ptMinTrackSize.y, info.ptMaxTrackSize.y));
        }
      }
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (!pos) return 0;
      if (!(pos->flags & SWP_NOMOVE)) {
        Send(window, WM_MOVE, 0, MakeLParam(d->rect.left + d->insets.left, d->rect.top + d->insets.top));
        if (!(d = FindAlive(window))) return 0;
      }
      if (!(pos->flags & SWP_NOSIZE)) {
        const RECT client = d->ClientArea();
        if (d->style & WS_MINIMIZE) {
          Send(window, WM_SIZE, SIZE_MINIMIZED, 0);
        } else {
          Send(window, WM_SIZE, (d->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED,
               MakeLParam(client.right, client.bottom));
        }
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (LoWord(wParam) != WA_INACTIVE && HiWord(wParam) == 0) {
        const WindowHandle wanted = focusDuringActivation_ && InSubtree(focusDuringActivation_, window)
                                        ? focusDuringActivation_
                                        : window;
        SetFocus(wanted);
      }
      return 0;
    case WM_MOUSEACTIVATE:
      if (d->IsChild()) {
        if (const intptr_t r = Send(d->parent, WM_MOUSEACTIVATE, wParam, lParam)) return r;
      }
      // Tooltips and similar popups never take the activation.
      return (TopLevelOf(d)->exStyle & WS_EX_NOACTIVATE) ? MA_NOACTIVATE : MA_ACTIVATE;
    case WM_SETCURSOR:
      if (d->IsChild() && Send(d->parent, WM_SETCURSOR, wParam, lParam)) return 1;
      // A parent asked about a child's cursor leaves it to the child.
      if (WindowHandle(wParam) == window && int16_t(LoWord(uintptr_t(lParam))) == HTCLIENT) {
        SetCursor(d->windowClass->info.hCursor);
        return 1;
      }
      return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_CONTEXTMENU:
      if (d->IsChild()) return Send(d->parent, message, message == WM_CONTEXTMENU ? d->parent : wParam, lParam);
      return 0;
    case WM_RBUTTONUP: {
      const POINT at = ClientToScreen(window, POINT{PointX(lParam), PointY(lParam)});
      Send(window, WM_CONTEXTMENU, window, MakeLParam(at.x, at.y));
      return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
      return COLOR_BTNFACE + 1;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      return COLOR_WINDOW + 1;
    case WM_SETREDRAW:
      d->redrawOff = wParam == 0;
      return 0;
    case WM_NCHITTEST: {
      const POINT at{PointX(lParam), PointY(lParam)};
      if (ClientScreenRect(*d).Contains(at)) return HTCLIENT;
      return ScreenRectOf(*d).Contains(at) ? HTCAPTION : HTNOWHERE;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, paint);
      EndPaint(window, paint);
      return 0;
    }
    case WM_ERASEBKGND: {
      const ObjectHandle brush = d->windowClass->info.hbrBackground;
      if (!brush) return 0;
      int64_t color = -1;
      if (brush >= 1 && brush <= ObjectHandle(kSystemColorCount)) {
        color = SystemColor(int(brush) - 1);
      } else if (brushColor_) {
        color = brushColor_(brush);
      }
      if (color < 0) return 0;
      const std::vector<RECT> area = d->inPaint ? d->painting : std::vector<RECT>{d->ClientArea()};
      for (const RECT& r : area) FillClient(window, r, uint32_t(color));
      return 1;
    }
    case WM_SYSKEYDOWN:
      // Alt+F4 asks the top-level window to close.
      if (wParam == VK_F4 && (uint32_t(lParam) & (1u << 29))) {
        Send(TopLevelOf(d)->handle, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          Send(window, WM_CLOSE, 0, 0);
          return 0;
        case SC_MINIMIZE:
          ShowWindow(window, SW_MINIMIZE);
          return 0;
        case SC_MAXIMIZE:
          ShowWindow(window, SW_SHOWMAXIMIZED);
          return 0;
        case SC_RESTORE:
          ShowWindow(window, SW_RESTORE);
          return 0;
      }
      return 0;
  }
  return 0;
}

}  // namespace bh::platform
