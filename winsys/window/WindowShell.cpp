// The notification area's icons and files dropped on windows.
#include <algorithm>

#include "winsys/window/WindowData.h"

namespace bh::platform {

namespace {

std::u16string Field(const char16_t* text, size_t capacity) {
  size_t n = 0;
  while (n < capacity && text[n]) ++n;
  return std::u16string(text, n);
}

}  // namespace

WindowSystem::TrayIcon* WindowSystem::FindTrayIcon(WindowHandle window, uint32_t id) {
  auto it = std::find_if(trayIcons_.begin(), trayIcons_.end(),
                         [&](const TrayIcon& t) { return t.window == window && t.id == id; });
  return it == trayIcons_.end() ? nullptr : &*it;
}

void WindowSystem::DestroyTrayPopups(TrayIcon& icon) {
  const WindowHandle popups[] = {icon.balloonPopup, icon.tipPopup};
  icon.balloonPopup = icon.tipPopup = 0;
  // Destroying sends messages; `icon` may move meanwhile.
  for (WindowHandle popup : popups) {
    if (popup && IsWindow(popup)) DestroyWindow(popup);
  }
}

void WindowSystem::OpenTrayPopup(WindowHandle window, uint32_t id, bool balloon) {
  TrayIcon* icon = FindTrayIcon(window, id);
  if (!icon) return;
  WindowHandle& slot = balloon ? icon->balloonPopup : icon->tipPopup;
  const WindowHandle old = slot;
  slot = 0;
  if (old && IsWindow(old)) DestroyWindow(old);
  if (!(icon = FindTrayIcon(window, id))) return;
  TrayPopup popup;
  popup.window = window;
  popup.id = id;
  popup.balloon = balloon;
  popup.title = balloon ? icon->balloonTitle : std::u16string();
  popup.text = balloon ? icon->balloonText : icon->tip;
  popup.timeoutMs = balloon ? icon->balloonTimeout : 0;
  if (popup.text.empty()) return;
  if (!backend_.TrayIconArea(window, id, popup.anchor)) {
    // Where notification areas usually are: the work area's lower right.
    const RECT work = [&] {
      MONITORINFO info;
      MonitorInfo(PrimaryMonitor(), info);
      return info.rcWork;
    }();
    popup.anchor = RECT{work.right - 24, work.bottom - 24, work.right, work.bottom};
  }
  const WindowHandle made = CreateWindow(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kTrayPopupClass, u"",
                                         WS_POPUP, popup.anchor.left, popup.anchor.top, 1, 1, 0, 0, &popup);
  if (!made) return;
  if ((icon = FindTrayIcon(window, id))) {
    (balloon ? icon->balloonPopup : icon->tipPopup) = made;
  } else {
    DestroyWindow(made);
  }
}

void WindowSystem::HoverTrayIcon(WindowHandle window, uint32_t id, bool inside) {
  TrayIcon* icon = FindTrayIcon(window, id);
  if (!icon) return;
  if (inside) {
    if (!icon->tipPopup || !IsWindow(icon->tipPopup)) OpenTrayPopup(window, id, false);
  } else {
    CloseTrayPopup(window, id, false);
  }
}

void WindowSystem::CloseTrayPopup(WindowHandle window, uint32_t id, bool balloon) {
  TrayIcon* icon = FindTrayIcon(window, id);
  if (!icon) return;
  WindowHandle& slot = balloon ? icon->balloonPopup : icon->tipPopup;
  const WindowHandle popup = slot;
  slot = 0;
  if (balloon) icon->balloonShown = false;
  if (popup && IsWindow(popup)) DestroyWindow(popup);
}

bool WindowSystem::NotifyIcon(uint32_t operation, const NOTIFYICONDATAW& data) {
  auto it = std::find_if(trayIcons_.begin(), trayIcons_.end(),
                         [&](const TrayIcon& t) { return t.window == data.hWnd && t.id == data.uID; });
  auto apply = [&](TrayIcon& icon) {
    if (data.uFlags & NIF_MESSAGE) icon.callbackMessage = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON) icon.icon = data.hIcon;
    if (data.uFlags & NIF_TIP) icon.tip = Field(data.szTip, std::size(data.szTip));
    if (data.uFlags & NIF_INFO) {
      icon.balloonTitle = Field(data.szInfoTitle, std::size(data.szInfoTitle));
      icon.balloonText = Field(data.szInfo, std::size(data.szInfo));
      icon.balloonFlags = data.dwInfoFlags;
      icon.balloonTimeout = data.uTimeout;
      icon.balloonShown = !icon.balloonText.empty();
    }
  };
  switch (operation) {
    case NIM_ADD: {
      if (it != trayIcons_.end() || !backend_.TrayAvailable() || !IsWindow(data.hWnd)) return false;
      TrayIcon icon;
      icon.window = data.hWnd;
      icon.id = data.uID;
      apply(icon);
      trayIcons_.push_back(icon);
      break;
    }
    case NIM_MODIFY:
      if (it == trayIcons_.end()) return false;
      apply(*it);
      if (data.uFlags & NIF_INFO) {
        backend_.TrayChanged();
        // A new balloon replaces the one shown; an empty text takes it away.
        if (it->balloonShown) {
          OpenTrayPopup(data.hWnd, data.uID, true);
        } else {
          CloseTrayPopup(data.hWnd, data.uID, true);
        }
        return true;
      }
      break;
    case NIM_DELETE: {
      if (it == trayIcons_.end()) return false;
      DestroyTrayPopups(*it);
      auto gone = std::find_if(trayIcons_.begin(), trayIcons_.end(),
                               [&](const TrayIcon& t) { return t.window == data.hWnd && t.id == data.uID; });
      if (gone != trayIcons_.end()) trayIcons_.erase(gone);
      break;
    }
    case NIM_SETVERSION:
    case NIM_SETFOCUS:
      return it != trayIcons_.end();
    default:
      return false;
  }
  backend_.TrayChanged();
  return true;
}

bool WindowSystem::ClickTrayIcon(WindowHandle window, uint32_t id, uint32_t mouseMessage, POINT screen) {
  cursorX_.store(screen.x);
  cursorY_.store(screen.y);
  auto it = std::find_if(trayIcons_.begin(), trayIcons_.end(),
                         [&](const TrayIcon& t) { return t.window == window && t.id == id; });
  if (it == trayIcons_.end() || !it->callbackMessage) return false;
  return Post(window, it->callbackMessage, id, intptr_t(mouseMessage));
}

bool WindowSystem::ClickBalloon(WindowHandle window, uint32_t id) {
  auto it = std::find_if(trayIcons_.begin(), trayIcons_.end(),
                         [&](const TrayIcon& t) { return t.window == window && t.id == id; });
  if (it == trayIcons_.end() || !it->balloonShown || !it->callbackMessage) return false;
  const uint32_t callback = it->callbackMessage;
  CloseTrayPopup(window, id, true);
  return Post(window, callback, id, NIN_BALLOONUSERCLICK);
}

void WindowSystem::TrayRestarted() {
  for (size_t i = 0; i < trayIcons_.size(); ++i) DestroyTrayPopups(trayIcons_[i]);
  trayIcons_.clear();
  backend_.TrayChanged();
  const uint32_t message = RegisterMessage(u"TaskbarCreated");
  for (WindowHandle h : topLevels_) Post(h, message, 0, 0);
}

uintptr_t WindowSystem::DropFiles(POINT screen, std::vector<std::u16string> paths) {
  WindowHandle target = WindowFromPoint(screen);
  while (target) {
    WindowData* d = FindAlive(target);
    if (d->exStyle & WS_EX_ACCEPTFILES) break;
    target = d->IsChild() ? d->parent : 0;
  }
  if (!target) return 0;
  const uintptr_t drop = nextDrop_++;
  drops_[drop] = Drop{std::move(paths), ScreenToClient(target, screen)};
  Post(target, WM_DROPFILES, drop, 0);
  return drop;
}

uint32_t WindowSystem::DropFileCount(uintptr_t drop) const {
  auto it = drops_.find(drop);
  return it == drops_.end() ? 0 : uint32_t(it->second.paths.size());
}

std::u16string WindowSystem::DropFile(uintptr_t drop, uint32_t index) const {
  auto it = drops_.find(drop);
  if (it == drops_.end() || index >= it->second.paths.size()) return {};
  return it->second.paths[index];
}

bool WindowSystem::DropPoint(uintptr_t drop, POINT& out) const {
  auto it = drops_.find(drop);
  if (it == drops_.end()) return false;
  out = it->second.point;
  return true;
}

void WindowSystem::FinishDrop(uintptr_t drop) { drops_.erase(drop); }

}  // namespace bh::platform
