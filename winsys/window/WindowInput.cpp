// Enabling, activation, keyboard focus, capture and the cursor, and the
// turning of display input into window messages.
#include <algorithm>
#include <cstdlib>

#include "platform/ClockSource.h"
#include "winsys/window/WindowData.h"

namespace bh::platform {

namespace {

constexpr uint32_t kDoubleClickMs = 500;
constexpr int32_t kDoubleClickDistance = 2;

bool IsStaticWithoutNotify(const std::u16string& folded, uint32_t style) {
  return folded == u"static" && !(style & SS_NOTIFY);
}

}  // namespace

// --- Enabling ---

bool WindowSystem::EnableWindow(WindowHandle window, bool enable) {
  WindowData* d = FindAlive(window);
  if (!d) return false;
  const bool wasDisabled = d->Disabled();
  if (enable == !wasDisabled) return wasDisabled;
  if (enable) {
    d->style &= ~WS_DISABLED;
  } else {
    d->style |= WS_DISABLED;
    if (focus_ && InSubtree(focus_, window)) SetFocusInternal(0);
    if (capture_ && InSubtree(capture_, window)) ReleaseCapture();
  }
  Send(window, WM_ENABLE, enable ? 1 : 0, 0);
  return wasDisabled;
}

bool WindowSystem::IsEnabled(WindowHandle window) const {
  WindowData* d = FindAlive(window);
  return d && !d->Disabled();
}

// --- Activation and focus ---

void WindowSystem::ActivateInternal(WindowHandle window, uint32_t how) {
  if (window == active_) return;
  const WindowHandle old = active_;
  if (old && FindAlive(old)) {
    Send(old, WM_NCACTIVATE, 0, intptr_t(window));
    Send(old, WM_ACTIVATE, MakeWParam(WA_INACTIVE, IsIconic(old) ? 1 : 0), intptr_t(window));
  }
  WindowData* d = FindAlive(window);
  if (!d) {
    active_ = 0;
    if (focus_) SetFocusInternal(0);
    return;
  }
  active_ = window;
  lastActive_ = window;
  displayFocus_ = true;
  if (!d->Visible() || std::find(topLevels_.begin(), topLevels_.end(), window) != topLevels_.begin()) {
    InsertTopLevel(*d, HWND_TOP);
  }
  backend_.TopLevelChanged(window);
  Send(window, WM_NCACTIVATE, 1, intptr_t(old));
  if (active_ != window || !FindAlive(window)) return;
  Send(window, WM_ACTIVATE, MakeWParam(how, IsIconic(window) ? 1 : 0), intptr_t(old));
  // Nobody took the focus into the new active window: the old focus does
  // not stay behind in a window that is no longer active.
  if (focus_ && active_ == window && !InSubtree(focus_, window)) SetFocusInternal(0);
}

void WindowSystem::ActivateSomeOther(WindowHandle leaving) {
  WindowData* d = Find(leaving);
  auto usable = [&](WindowHandle h) {
    WindowData* t = FindAlive(h);
    return t && h != leaving && !InSubtree(h, leaving) && t->Visible() && !t->Disabled() &&
           !(t->style & WS_MINIMIZE) && !(t->exStyle & WS_EX_NOACTIVATE);
  };
  WindowHandle next = 0;
  if (d && d->owner && usable(d->owner)) {
    next = d->owner;
  } else {
    for (WindowHandle h : topLevels_) {
      if (usable(h)) {
        next = h;
        break;
      }
    }
  }
  ActivateInternal(next, WA_ACTIVE);
}

void WindowSystem::SetFocusInternal(WindowHandle window) {
  const WindowHandle old = focus_;
  if (old == window) return;
  focus_ = window;
  if (old && FindAlive(old)) Send(old, WM_KILLFOCUS, window, 0);
  if (window && focus_ == window && FindAlive(window)) Send(window, WM_SETFOCUS, old, 0);
}

WindowHandle WindowSystem::SetFocus(WindowHandle window) {
  CheckThread();
  const WindowHandle previous = focus_;
  if (window == 0) {
    SetFocusInternal(0);
    return previous;
  }
  WindowData* d = FindAlive(window);
  if (!d || d->messageOnly || d->Disabled()) return 0;
  WindowData* top = TopLevelOf(d);
  if (top->Disabled()) return 0;
  if (top->handle != active_) {
    const WindowHandle saved = focusDuringActivation_;
    focusDuringActivation_ = window;
    ActivateInternal(top->handle, WA_ACTIVE);
    focusDuringActivation_ = saved;
    if (!FindAlive(window) || active_ != top->handle) return 0;
  }
  if (focus_ != window) SetFocusInternal(window);
  return previous;
}

WindowHandle WindowSystem::SetActiveWindow(WindowHandle window) {
  const WindowHandle previous = active_;
  WindowData* d = FindAlive(window);
  if (!d || d->messageOnly) return 0;
  WindowData* top = TopLevelOf(d);
  if (top->Disabled()) return 0;
  ActivateInternal(top->handle, WA_ACTIVE);
  return previous;
}

bool WindowSystem::SetForegroundWindow(WindowHandle window) {
  if (!FindAlive(window)) return false;
  displayFocus_ = true;
  BringToTop(Ancestor(window, GA_ROOT));
  backend_.Activate(Ancestor(window, GA_ROOT));
  return SetActiveWindow(window) != 0 || active_ == Ancestor(window, GA_ROOT);
}

void WindowSystem::SetDisplayFocus(bool focused) {
  if (focused == displayFocus_) return;
  displayFocus_ = focused;
  if (!focused) {
    const WindowHandle old = active_;
    if (old && FindAlive(old)) {
      Send(old, WM_NCACTIVATE, 0, 0);
      Send(old, WM_ACTIVATE, MakeWParam(WA_INACTIVE, IsIconic(old) ? 1 : 0), 0);
    }
    active_ = 0;
    lastActive_ = old;
    if (focus_) SetFocusInternal(0);
    return;
  }
  if (lastActive_ && IsVisible(lastActive_) && IsEnabled(lastActive_)) ActivateInternal(lastActive_, WA_ACTIVE);
}

// --- Capture, cursor, key state ---

WindowHandle WindowSystem::SetCapture(WindowHandle window) {
  const WindowHandle previous = capture_;
  if (!FindAlive(window) || previous == window) return previous;
  capture_ = window;
  backend_.CaptureChanged(window);
  if (previous && FindAlive(previous)) Send(previous, WM_CAPTURECHANGED, 0, intptr_t(window));
  return previous;
}

bool WindowSystem::ReleaseCapture() {
  const WindowHandle previous = capture_;
  capture_ = 0;
  if (previous) backend_.CaptureChanged(0);
  if (previous && FindAlive(previous)) Send(previous, WM_CAPTURECHANGED, 0, 0);
  return true;
}

bool WindowSystem::TrackMouse(const TRACKMOUSEEVENT& track) {
  if (!(track.dwFlags & TME_LEAVE)) return (track.dwFlags & TME_HOVER) == 0;
  if (track.dwFlags & TME_CANCEL) {
    if (leaveTracked_ == track.hwndTrack) leaveTracked_ = 0;
    return true;
  }
  WindowData* d = FindAlive(track.hwndTrack);
  if (!d) return false;
  const POINT at = CursorPosition();
  if (WindowFromPoint(at) != track.hwndTrack || !ClientScreenRect(*d).Contains(at)) {
    // Already outside: the leave comes at once.
    Post(track.hwndTrack, WM_MOUSELEAVE, 0, 0);
    leaveTracked_ = 0;
    return true;
  }
  leaveTracked_ = track.hwndTrack;
  return true;
}

ObjectHandle WindowSystem::SetCursor(ObjectHandle cursor) {
  const ObjectHandle previous = cursor_;
  if (cursor != cursor_) {
    cursor_ = cursor;
    backend_.SetCursorShape(cursor);
  }
  return previous;
}

ObjectHandle WindowSystem::LoadCursor(uint32_t id) {
  if ((id >= IDC_ARROW && id <= IDC_UPARROW) || (id >= IDC_SIZENWSE && id <= IDC_APPSTARTING)) return id;
  return cursorLoader_ ? cursorLoader_(id) : 0;
}

int16_t WindowSystem::KeyState(uint32_t key) const {
  if (key >= 256) return 0;
  const uint8_t state = keys_[key];
  return int16_t(((state & 0x80) ? 0x8000 : 0) | (state & 1));
}

POINT WindowSystem::CursorPosition() const { return POINT{cursorX_.load(), cursorY_.load()}; }

// --- Hit testing ---

WindowHandle WindowSystem::HitChild(WindowData& parent, POINT screen, bool forInput) const {
  for (WindowHandle h : parent.children) {
    WindowData* c = Find(h);
    if (!c || !c->Visible() || !ScreenRectOf(*c).Contains(screen)) continue;
    if (c->exStyle & WS_EX_TRANSPARENT) continue;
    if (IsStaticWithoutNotify(c->windowClass->folded, c->style)) continue;
    // Input over a disabled child goes to its parent.
    if (c->Disabled()) return forInput ? parent.handle : h;
    if (!ClientScreenRect(*c).Contains(screen)) return h;
    const WindowHandle deeper = HitChild(*c, screen, forInput);
    return deeper ? deeper : h;
  }
  return 0;
}

WindowHandle WindowSystem::WindowFromPoint(POINT screen) const {
  for (WindowHandle h : topLevels_) {
    WindowData* t = Find(h);
    if (!t->Visible() || !ScreenRectOf(*t).Contains(screen)) continue;
    if (t->exStyle & WS_EX_TRANSPARENT) continue;
    const WindowHandle child = ClientScreenRect(*t).Contains(screen) ? HitChild(*t, screen, true) : 0;
    return child ? child : h;
  }
  return 0;
}

WindowHandle WindowSystem::InputTarget(POINT screen) const { return WindowFromPoint(screen); }

// --- Display input ---

void WindowSystem::ProcessInput(const RawInput& input) {
  if (input.kind == RawInput::Kind::Display) {
    backend_.HandleDisplayEvent();
    return;
  }
  lastTime_ = input.time;
  switch (input.kind) {
    case RawInput::Kind::KeyDown:
    case RawInput::Kind::KeyUp:
    case RawInput::Kind::Char:
      lastPosition_ = CursorPosition();
      ProcessKey(input);
      return;
    default:
      cursorX_.store(input.x);
      cursorY_.store(input.y);
      lastPosition_ = POINT{input.x, input.y};
      ProcessPointer(input);
      return;
  }
}

void WindowSystem::ProcessPointer(const RawInput& input) {
  const POINT at{input.x, input.y};
  const bool down = input.kind == RawInput::Kind::ButtonDown;
  const bool up = input.kind == RawInput::Kind::ButtonUp;
  if ((down || up) && input.key < 256) keys_[input.key] = down ? uint8_t(0x80 | ((keys_[input.key] & 1) ^ 1)) : uint8_t(keys_[input.key] & 1);

  uintptr_t buttons = 0;
  if (keys_[VK_LBUTTON] & 0x80) buttons |= MK_LBUTTON;
  if (keys_[VK_RBUTTON] & 0x80) buttons |= MK_RBUTTON;
  if (keys_[VK_MBUTTON] & 0x80) buttons |= MK_MBUTTON;
  if (keys_[VK_SHIFT] & 0x80) buttons |= MK_SHIFT;
  if (keys_[VK_CONTROL] & 0x80) buttons |= MK_CONTROL;

  if (leaveTracked_) {
    WindowData* tracked = FindAlive(leaveTracked_);
    if (!tracked || WindowFromPoint(at) != leaveTracked_ || !ClientScreenRect(*tracked).Contains(at)) {
      Post(leaveTracked_, WM_MOUSELEAVE, 0, 0);
      leaveTracked_ = 0;
    }
  }

  WindowHandle target = capture_;
  if (!target) {
    target = InputTarget(at);
    if (!target) return;
    WindowData* top = TopLevelOf(Find(target));
    if (top->Disabled()) {
      // A click on a window that a modal window disabled brings up the
      // modal window instead.
      if (down) {
        for (WindowHandle h : topLevels_) {
          WindowData* t = Find(h);
          if (t->owner == top->handle && t->Visible() && !t->Disabled()) {
            BringToTop(h);
            break;
          }
        }
      }
      return;
    }
  }

  if (input.kind == RawInput::Kind::Wheel || input.kind == RawInput::Kind::HorizontalWheel) {
    const uint32_t message = input.kind == RawInput::Kind::Wheel ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL;
    if (WindowData* d = FindAlive(target)) {
      CallWindow(*d, message, MakeWParam(uint32_t(buttons), uint32_t(uint16_t(int16_t(input.delta)))),
                 MakeLParam(at.x, at.y));
    }
    return;
  }

  uint32_t message = WM_MOUSEMOVE;
  if (down || up) {
    const uint32_t base = input.key == VK_RBUTTON ? WM_RBUTTONDOWN : input.key == VK_MBUTTON ? WM_MBUTTONDOWN
                                                                                              : WM_LBUTTONDOWN;
    message = down ? base : base + 1;
  }
  const intptr_t hit = MakeLParam(int32_t(HTCLIENT), int32_t(message));

  if (down) {
    displayFocus_ = true;
    WindowData* top = TopLevelOf(Find(target));
    if (target != active_) {
      const intptr_t answer = Send(target, WM_MOUSEACTIVATE, top->handle, hit);
      if ((answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT) && FindAlive(top->handle) &&
          top->handle != active_) {
        ActivateInternal(top->handle, WA_CLICKACTIVE);
      }
      if (answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT) return;
    }
  }
  if (!FindAlive(target)) return;
  if (ScrollBarPointer(target, message, at)) return;
  if (!capture_) {
    Send(target, WM_SETCURSOR, target, hit);
    if (!FindAlive(target)) return;
  }
  if (down) {
    const bool again = lastClick_.valid && lastClick_.window == target && lastClick_.button == input.key &&
                       input.time - lastClick_.time <= kDoubleClickMs &&
                       std::abs(at.x - lastClick_.at.x) <= kDoubleClickDistance &&
                       std::abs(at.y - lastClick_.at.y) <= kDoubleClickDistance;
    if (again && (Find(target)->windowClass->info.style & CS_DBLCLKS)) {
      message += 2;
      lastClick_.valid = false;
    } else {
      lastClick_ = LastClick{target, input.key, input.time, at, true};
    }
  }
  const POINT client = ScreenToClient(target, at);
  if (WindowData* d = FindAlive(target)) CallWindow(*d, message, buttons, MakeLParam(client.x, client.y));
}

void WindowSystem::ProcessKey(const RawInput& input) {
  if (input.kind != RawInput::Kind::Char && input.key < 256) {
    uint8_t& state = keys_[input.key];
    if (input.kind == RawInput::Kind::KeyDown) {
      if (!(state & 0x80)) state ^= 1;
      state |= 0x80;
    } else {
      state &= 1;
    }
    // The sided modifier keys also move the generic one.
    const uint32_t generic = input.key == VK_LSHIFT || input.key == VK_RSHIFT       ? VK_SHIFT
                             : input.key == VK_LCONTROL || input.key == VK_RCONTROL ? VK_CONTROL
                             : input.key == VK_LMENU || input.key == VK_RMENU       ? VK_MENU
                                                                                    : 0;
    if (generic) keys_[generic] = uint8_t((keys_[generic] & 1) | (state & 0x80));
  }
  const bool alt = (keys_[VK_MENU] & 0x80) != 0;
  const bool ctrl = (keys_[VK_CONTROL] & 0x80) != 0;
  const bool system = (alt && !ctrl) || input.key == VK_F10 || input.key == VK_MENU;

  uint32_t lParam = 1u | ((input.key & 0xFF) << 16);
  if (alt) lParam |= 1u << 29;
  if (input.kind == RawInput::Kind::KeyUp) lParam |= (1u << 30) | (1u << 31);
  if (input.kind == RawInput::Kind::KeyDown && input.repeat) lParam |= 1u << 30;

  if (input.kind == RawInput::Kind::Char) {
    // Translated characters go to the window of their key-down, even when
    // a handler moved the focus meanwhile.
    if (WindowData* d = FindAlive(input.window)) {
      CallWindow(*d, input.key, input.text, intptr_t(uint32_t(input.delta)));
    }
    return;
  }
  WindowHandle target = focus_ ? focus_ : active_;
  WindowData* d = FindAlive(target);
  if (!d || d->Disabled()) return;
  if (input.kind == RawInput::Kind::KeyDown) {
    TranslateKey(input, target);
    CallWindow(*d, system ? WM_SYSKEYDOWN : WM_KEYDOWN, input.key, intptr_t(lParam));
  } else {
    CallWindow(*d, system ? WM_SYSKEYUP : WM_KEYUP, input.key, intptr_t(lParam));
  }
}

void WindowSystem::TranslateKey(const RawInput& input, WindowHandle target) {
  const bool ctrl = (keys_[VK_CONTROL] & 0x80) != 0;
  const bool shift = (keys_[VK_SHIFT] & 0x80) != 0;
  const bool alt = (keys_[VK_MENU] & 0x80) != 0;
  char16_t ch = 0;
  const uint32_t vk = input.key;
  if (vk == VK_RETURN) {
    ch = ctrl ? 10 : 13;
  } else if (vk == VK_ESCAPE) {
    ch = 27;
  } else if (vk == VK_TAB) {
    ch = ctrl ? 0 : 9;
  } else if (vk == VK_BACK) {
    ch = ctrl ? 0x7F : 8;
  } else if (vk >= 'A' && vk <= 'Z' && ctrl && !alt) {
    ch = char16_t(vk - 'A' + 1);
  } else if (input.text) {
    ch = input.text;
  } else if (vk >= 'A' && vk <= 'Z') {
    ch = char16_t(shift ? vk : vk + 32);
  } else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE) {
    ch = char16_t(vk);
  }
  if (!ch) return;
  const bool system = alt && !ctrl;
  RawInput translated;
  translated.kind = RawInput::Kind::Char;
  translated.key = system ? WM_SYSCHAR : WM_CHAR;
  translated.text = ch;
  translated.time = input.time;
  translated.window = target;
  uint32_t lParam = 1u | ((vk & 0xFF) << 16) | (alt ? 1u << 29 : 0) | (input.repeat ? 1u << 30 : 0);
  translated.delta = int32_t(lParam);
  pendingChars_.insert(pendingChars_.begin(), translated);
}

}  // namespace bh::platform
