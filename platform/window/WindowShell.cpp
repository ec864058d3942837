// The notification area's icons and files dropped on windows.
#include <algorithm>

#include "platform/window/WindowData.h"

namespace bh::platform {

namespace {

std::u16string Field(const char16_t* text, size_t capacity) {
  size_t n = 0;
  while (n < capacity && text[n]) ++n;
  return std::u16string(text, n);
}

}  // namespace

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
      break;
    case NIM_DELETE:
      if (it == trayIcons_.end()) return false;
      trayIcons_.erase(it);
      break;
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
  it->balloonShown = false;
  return Post(window, it->callbackMessage, id, NIN_BALLOONUSERCLICK);
}

void WindowSystem::TrayRestarted() {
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
