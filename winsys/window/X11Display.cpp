// The X11 backend: the connection, top-level windows and popups, their
// hints, presentation, input and the window manager's changes.
#include "winsys/window/X11Display.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ClockSource.h"
#include "winsys/draw/Graphics.h"
#include "winsys/window/HeadlessDisplay.h"
#include "winsys/window/X11State.h"

#include <X11/XKBlib.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

namespace bh::platform {

namespace {

X11Display::State* ioState = nullptr;

int IgnoreErrors(Display*, XErrorEvent*) {
  // Windows of other programs (a tray that went away, a drop source that
  // quit) vanish between our request and the server's answer; such
  // protocol errors are expected and harmless.
  return 0;
}

void ConnectionLost(Display*, void*) {
  // The server went away: end the program in an orderly way. Xlib must
  // not be called on this connection again.
  if (ioState) {
    ioState->ioFailed = true;
    if (ioState->windows) ioState->windows->Queue().PostQuit(1);
  }
}

int64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// The virtual key of an unshifted key symbol; 0 for none.
uint32_t KeysymToVk(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return uint32_t('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return uint32_t(sym);
  if (sym >= XK_0 && sym <= XK_9) return uint32_t(sym);
  if (sym >= XK_F1 && sym <= XK_F24) return uint32_t(VK_F1 + (sym - XK_F1));
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return uint32_t(VK_NUMPAD0 + (sym - XK_KP_0));
  switch (sym) {
    case XK_BackSpace: return VK_BACK;
    case XK_Tab: case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Return: case XK_KP_Enter: return VK_RETURN;
    case XK_Escape: return VK_ESCAPE;
    case XK_space: return VK_SPACE;
    case XK_Delete: case XK_KP_Delete: return VK_DELETE;
    case XK_Insert: case XK_KP_Insert: return VK_INSERT;
    case XK_Home: case XK_KP_Home: return VK_HOME;
    case XK_End: case XK_KP_End: return VK_END;
    case XK_Prior: case XK_KP_Prior: return VK_PRIOR;
    case XK_Next: case XK_KP_Next: return VK_NEXT;
    case XK_Left: case XK_KP_Left: return VK_LEFT;
    case XK_Right: case XK_KP_Right: return VK_RIGHT;
    case XK_Up: case XK_KP_Up: return VK_UP;
    case XK_Down: case XK_KP_Down: return VK_DOWN;
    case XK_Shift_L: case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L: case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return VK_MENU;
    case XK_Super_L: return VK_LWIN;
    case XK_Super_R: return VK_RWIN;
    case XK_Menu: return VK_APPS;
    case XK_Pause: return VK_PAUSE;
    case XK_Print: return 0x2C;
    case XK_Caps_Lock: return VK_CAPITAL;
    case XK_Num_Lock: return VK_NUMLOCK;
    case XK_Scroll_Lock: return VK_SCROLL;
    case XK_KP_Add: return VK_ADD;
    case XK_KP_Subtract: return VK_SUBTRACT;
    case XK_KP_Multiply: return VK_MULTIPLY;
    case XK_KP_Divide: return VK_DIVIDE;
    case XK_KP_Decimal: case XK_KP_Separator: return VK_DECIMAL;
    // Punctuation by its place on a US keyboard.
    case XK_semicolon: return VK_OEM_1;
    case XK_equal: return VK_OEM_PLUS;
    case XK_comma: return VK_OEM_COMMA;
    case XK_minus: return VK_OEM_MINUS;
    case XK_period: return VK_OEM_PERIOD;
    case XK_slash: return VK_OEM_2;
    case XK_grave: return VK_OEM_3;
    case XK_bracketleft: return VK_OEM_4;
    case XK_backslash: return VK_OEM_5;
    case XK_bracketright: return VK_OEM_6;
    case XK_apostrophe: return VK_OEM_7;
    default: return 0;
  }
}

unsigned int FontCursorFor(uint32_t id) {
  switch (id) {
    case IDC_IBEAM: return XC_xterm;
    case IDC_WAIT: case IDC_APPSTARTING: return XC_watch;
    case IDC_CROSS: return XC_crosshair;
    case IDC_UPARROW: return XC_sb_up_arrow;
    case IDC_SIZENWSE: return XC_bottom_right_corner;
    case IDC_SIZENESW: return XC_bottom_left_corner;
    case IDC_SIZEWE: return XC_sb_h_double_arrow;
    case IDC_SIZENS: return XC_sb_v_double_arrow;
    case IDC_SIZEALL: return XC_fleur;
    case IDC_NO: return XC_X_cursor;
    case IDC_HAND: return XC_hand2;
    default: return XC_left_ptr;
  }
}

bool IsPopupStyle(uint32_t style) {
  return (style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION && !(style & WS_THICKFRAME);
}

}  // namespace

// --- Opening ---

std::unique_ptr<X11Display> X11Display::Open(const char* name) {
  if (!name && !getenv("DISPLAY")) return nullptr;
  Display* display = XOpenDisplay(name);
  if (!display) return nullptr;
  auto s = std::make_unique<State>();
  s->display = display;
  s->screen = DefaultScreen(display);
  s->root = RootWindow(display, s->screen);
  s->visual = DefaultVisual(display, s->screen);
  s->depth = DefaultDepth(display, s->screen);
  XSetErrorHandler(&IgnoreErrors);
  XSetIOErrorExitHandler(display, &ConnectionLost, nullptr);

  const std::string traySelection = "_NET_SYSTEM_TRAY_S" + std::to_string(s->screen);
  const char* names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "_NET_WM_NAME",
                         "_NET_WM_ICON", "UTF8_STRING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                         "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_STATE", "_NET_WM_STATE_ABOVE",
                         "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MODAL",
                         "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_HIDDEN", "_NET_ACTIVE_WINDOW",
                         "_NET_WORKAREA", "_NET_FRAME_EXTENTS", "_NET_REQUEST_FRAME_EXTENTS",
                         "_NET_SUPPORTING_WM_CHECK", "_MOTIF_WM_HINTS", "CLIPBOARD", "TARGETS", "TEXT", "INCR",
                         "TIMESTAMP", "CLIPBOARD_MANAGER", "SAVE_TARGETS", "BH_SELECTION", traySelection.c_str(),
                         "_NET_SYSTEM_TRAY_OPCODE", "MANAGER", "_XEMBED", "_XEMBED_INFO", "XdndAware",
                         "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop", "XdndFinished",
                         "XdndSelection", "XdndTypeList", "XdndActionCopy", "text/uri-list", "BH_DROP",
                         "WM_STATE"};
  static_assert(sizeof(names) / sizeof(names[0]) == sizeof(State::Atoms) / sizeof(Atom));
  XInternAtoms(display, const_cast<char**>(names), int(std::size(names)), False,
               reinterpret_cast<Atom*>(&s->atoms));

  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) {
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
  }
  XSetLocaleModifiers("");
  s->im = XOpenIM(display, nullptr, nullptr, nullptr);

  s->gc = XCreateGC(display, s->root, 0, nullptr);
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  attributes.override_redirect = True;
  s->hidden = XCreateWindow(display, s->root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                            CWEventMask | CWOverrideRedirect, &attributes);
  XSelectInput(display, s->root, PropertyChangeMask | StructureNotifyMask);
  s->ReadWorkArea();
  s->LearnFrameExtents();
  s->TrayPresent();
  XFlush(display);
  return std::unique_ptr<X11Display>(new X11Display(std::move(s)));
}

X11Display::X11Display(std::unique_ptr<State> state) : s_(std::move(state)) { ioState = s_.get(); }

X11Display::~X11Display() {
  if (ioState == s_.get()) ioState = nullptr;
  if (s_->ioFailed) return;  // the connection is unusable; the process ends
  s_->HandOverClipboard();
  for (auto& [key, tray] : s_->trayWindows) XDestroyWindow(s_->display, tray.window);
  for (auto& [handle, surface] : s_->surfaces) XDestroyWindow(s_->display, surface.window);
  for (auto& [window, ic] : s_->ics) XDestroyIC(ic);
  for (auto& [id, cursor] : s_->cursors) XFreeCursor(s_->display, cursor);
  for (auto& [id, cursor] : s_->pictureCursors) XFreeCursor(s_->display, cursor);
  if (s_->im) XCloseIM(s_->im);
  XDestroyWindow(s_->display, s_->hidden);
  XFreeGC(s_->display, s_->gc);
  XCloseDisplay(s_->display);
}

std::unique_ptr<DisplayBackend> OpenDisplayBackend(bool headless) {
  if (!headless) {
    if (auto x11 = X11Display::Open()) return x11;
  }
  return std::make_unique<HeadlessDisplay>();
}

unsigned long X11Display::NativeWindow(WindowHandle window) const { return s_->WindowOf(window); }

unsigned long X11Display::NativeTrayWindow(WindowHandle window, uint32_t id) const {
  auto it = s_->trayWindows.find({window, id});
  return it == s_->trayWindows.end() ? 0 : it->second.window;
}

void X11Display::Sync() {
  if (!s_->ioFailed) XSync(s_->display, False);
}

void X11Display::Attach(WindowSystem* windows) { s_->windows = windows; }

// --- State helpers ---

Window X11Display::State::WindowOf(WindowHandle window) const {
  auto it = surfaces.find(window);
  return it == surfaces.end() ? 0 : it->second.window;
}

WindowHandle X11Display::State::HandleOf(Window window) const {
  auto it = byWindow.find(window);
  return it == byWindow.end() ? 0 : it->second;
}

uint32_t X11Display::State::Now() const { return GetClockSource().ReadTickMilliseconds(); }

void X11Display::State::SendClientMessage(Window to, Window about, Atom type, long l0, long l1, long l2, long l3,
                                          long l4, long mask) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = about;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(display, to, False, mask, &e);
}

void X11Display::State::ReadWorkArea() {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  haveWorkArea = false;
  if (XGetWindowProperty(display, root, atoms.netWorkarea, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data && format == 32 && count >= 4) {
    const auto* v = reinterpret_cast<const long*>(data);
    workArea = RECT{int32_t(v[0]), int32_t(v[1]), int32_t(v[0] + v[2]), int32_t(v[1] + v[3])};
    haveWorkArea = !workArea.Empty();
  }
  if (data) XFree(data);
}

namespace {

bool ReadCardinals(Display* display, Window window, Atom property, long* out, unsigned long want) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool ok = false;
  if (XGetWindowProperty(display, window, property, 0, long(want), False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data && format == 32 && count >= want) {
    std::memcpy(out, data, want * sizeof(long));
    ok = true;
  }
  if (data) XFree(data);
  return ok;
}

bool IsFrameExtentsOf(const XEvent& e, const void* context) {
  const auto* pair = static_cast<const std::pair<Window, Atom>*>(context);
  return e.type == PropertyNotify && e.xproperty.window == pair->first && e.xproperty.atom == pair->second;
}

}  // namespace

void X11Display::State::LearnFrameExtents() {
  frame = FrameExtents{};
  long check = 0;
  if (!ReadCardinals(display, root, atoms.netSupportingWmCheck, &check, 1)) {
    // Some managers set the property as a WINDOW, not a CARDINAL.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, atoms.netSupportingWmCheck, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data && count == 1) {
      check = *reinterpret_cast<long*>(data);
    }
    if (data) XFree(data);
  }
  if (!check) return;  // no window manager: no frames
  // Ask the manager what frame a normal window would get; without an
  // answer in 200 ms there is none.
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  const Window probe = XCreateWindow(display, root, 0, 0, 100, 100, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWEventMask, &attributes);
  SendClientMessage(root, probe, atoms.netRequestFrameExtents, 0);
  XFlush(display);
  const std::pair<Window, Atom> what{probe, atoms.netFrameExtents};
  XEvent event;
  long v[4] = {};
  if (WaitFor(event, 200, &IsFrameExtentsOf, &what) && ReadCardinals(display, probe, atoms.netFrameExtents, v, 4)) {
    frame = FrameExtents{int32_t(v[0]), int32_t(v[2]), int32_t(v[1]), int32_t(v[3])};
  }
  XDestroyWindow(display, probe);
}

namespace {

struct WaitContext {
  bool (*match)(const XEvent&, const void*);
  const void* context;
};

Bool MatchAdapter(Display*, XEvent* event, XPointer arg) {
  const auto* w = reinterpret_cast<const WaitContext*>(arg);
  return w->match(*event, w->context) ? True : False;
}

}  // namespace

bool X11Display::State::WaitFor(XEvent& out, int ms, bool (*match)(const XEvent&, const void*),
                                const void* context) {
  for (auto it = events.begin(); it != events.end(); ++it) {
    if (match(*it, context)) {
      out = *it;
      events.erase(it);
      // Its place among the input stays: handling finds nothing and skips.
      XEvent none{};
      none.type = 0;
      events.push_front(none);
      return true;
    }
  }
  WaitContext wait{match, context};
  const int64_t deadline = MonotonicMs() + ms;
  for (;;) {
    if (ioFailed) return false;
    if (XCheckIfEvent(display, &out, &MatchAdapter, reinterpret_cast<XPointer>(&wait))) return true;
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, int(left));
  }
}

// --- Monitors, frames ---

std::vector<MonitorArea> X11Display::Monitors() {
  MonitorArea area;
  area.monitor = RECT{0, 0, DisplayWidth(s_->display, s_->screen), DisplayHeight(s_->display, s_->screen)};
  area.work = s_->haveWorkArea ? s_->workArea : area.monitor;
  area.primary = true;
  return {area};
}

FrameExtents X11Display::ExtentsFor(uint32_t style, uint32_t /*exStyle*/) {
  if (IsPopupStyle(style)) return FrameExtents{};
  return s_->frame;
}

// --- Reading events ---

int X11Display::Descriptor() { return s_->ioFailed ? -1 : ConnectionNumber(s_->display); }

bool X11Display::HasRawInput() {
  s_->ReadEvents();
  return !s_->input.empty();
}

bool X11Display::TakeRawInput(RawInput& out) {
  if (s_->input.empty()) s_->ReadEvents();
  if (s_->input.empty()) return false;
  out = s_->input.front();
  s_->input.pop_front();
  return true;
}

void X11Display::State::ReadEvents() {
  if (ioFailed) return;
  while (XPending(display) > 0 && !ioFailed) {
    XEvent event;
    XNextEvent(display, &event);
    if (XFilterEvent(&event, None)) continue;
    Translate(event);
  }
}

void X11Display::State::Translate(const XEvent& event) {
  const WindowHandle handle = HandleOf(event.xany.window);
  RawInput in;
  in.time = Now();
  switch (event.type) {
    case ButtonPress:
    case ButtonRelease:
      if (!handle) break;
      in.x = event.xbutton.x_root;
      in.y = event.xbutton.y_root;
      switch (event.xbutton.button) {
        case Button1: in.key = VK_LBUTTON; break;
        case Button2: in.key = VK_MBUTTON; break;
        case Button3: in.key = VK_RBUTTON; break;
        case Button4: case Button5: case 6: case 7:
          if (event.type == ButtonRelease) return;
          in.kind = event.xbutton.button <= Button5 ? RawInput::Kind::Wheel : RawInput::Kind::HorizontalWheel;
          in.delta = event.xbutton.button == Button4 || event.xbutton.button == 7 ? 120 : -120;
          input.push_back(in);
          return;
        default: return;
      }
      in.kind = event.type == ButtonPress ? RawInput::Kind::ButtonDown : RawInput::Kind::ButtonUp;
      input.push_back(in);
      return;
    case MotionNotify:
      if (!handle) break;
      in.kind = RawInput::Kind::PointerMove;
      in.x = event.xmotion.x_root;
      in.y = event.xmotion.y_root;
      input.push_back(in);
      return;
    case KeyPress:
    case KeyRelease: {
      if (!handle) return;
      XKeyEvent key = event.xkey;
      const unsigned code = key.keycode & 0xFF;
      uint32_t vk = KeysymToVk(XLookupKeysym(&key, 0));
      in.x = key.x_root;
      in.y = key.y_root;
      if (event.type == KeyRelease) {
        held[code] = false;
        if (!vk) return;
        in.kind = RawInput::Kind::KeyUp;
        in.key = vk;
        input.push_back(in);
        return;
      }
      const bool repeat = held[code];
      held[code] = true;
      char buffer[64];
      int length = 0;
      KeySym sym = 0;
      auto ic = ics.find(event.xany.window);
      if (ic != ics.end()) {
        Status status = 0;
        length = Xutf8LookupString(ic->second, &key, buffer, int(sizeof buffer), &sym, &status);
        if (status != XLookupChars && status != XLookupBoth) length = 0;
      } else {
        length = XLookupString(&key, buffer, int(sizeof buffer), &sym, nullptr);
        // Latin-1 bytes: make them UTF-8.
        std::string latin(buffer, size_t(std::max(length, 0)));
        std::string utf8;
        for (char c : latin) utf8 += ToUtf8(std::u16string(1, char16_t(uint8_t(c))));
        length = int(std::min(utf8.size(), sizeof buffer));
        std::memcpy(buffer, utf8.data(), size_t(length));
      }
      std::u16string text = FromUtf8(std::string_view(buffer, size_t(std::max(length, 0))));
      // Control characters come from the key itself when it is translated.
      if (text.size() == 1 && (text[0] < 0x20 || text[0] == 0x7F)) text.clear();
      in.kind = RawInput::Kind::KeyDown;
      in.repeat = repeat;
      if (!vk && text.empty()) return;
      in.key = vk ? vk : VK_PACKET;
      in.text = text.empty() ? 0 : text[0];
      input.push_back(in);
      // Further UTF-16 units (a committed string, a surrogate pair) come as
      // keys that carry one character each.
      for (size_t i = 1; i < text.size(); ++i) {
        RawInput extra = in;
        extra.key = VK_PACKET;
        extra.repeat = false;
        extra.text = text[i];
        input.push_back(extra);
        extra.kind = RawInput::Kind::KeyUp;
        input.push_back(extra);
      }
      return;
    }
    default:
      break;
  }
  events.push_back(event);
  in.kind = RawInput::Kind::Display;
  input.push_back(in);
}

void X11Display::HandleDisplayEvent() {
  if (s_->events.empty() || s_->ioFailed || !s_->windows) {
    if (!s_->events.empty()) s_->events.pop_front();
    return;
  }
  XEvent event = s_->events.front();
  s_->events.pop_front();
  if (event.type != 0) s_->Handle(event);
}

void X11Display::State::Handle(XEvent& event) {
  if (HandleTrayEvent(event)) return;
  const WindowHandle handle = HandleOf(event.xany.window);
  switch (event.type) {
    case Expose:
      if (handle && windows->IsWindow(handle)) {
        if (BackBuffer* buffer = windows->Buffer(handle)) {
          const RECT area{event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                          event.xexpose.y + event.xexpose.height};
          PutPixels(event.xexpose.window, *buffer, area);
        }
      }
      return;
    case ConfigureNotify:
      if (handle) {
        Surface& s = surfaces[handle];
        if (s.overrideRedirect) return;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, s.window, root, 0, 0, &x, &y, &child);
        const RECT now{x, y, x + event.xconfigure.width, y + event.xconfigure.height};
        if (now == s.client) return;
        if (now.Width() != s.client.Width() || now.Height() != s.client.Height()) {
          // A maximize may show its new size before its new state: the
          // state goes first, so that the size is not taken as the normal one.
          SyncState(handle);
          auto again = surfaces.find(handle);
          if (!windows->IsWindow(handle) || again == surfaces.end()) return;
          again->second.client = now;
        } else {
          s.client = now;
        }
        SyncGeometry(handle);
      }
      return;
    case MapNotify:
      if (handle) surfaces[handle].viewable = true;
      return;
    case UnmapNotify:
      if (handle) surfaces[handle].viewable = false;
      return;
    case FocusIn:
      if (handle && event.xfocus.detail != NotifyPointer && event.xfocus.mode != NotifyGrab &&
          event.xfocus.mode != NotifyUngrab) {
        focusWindow = event.xfocus.window;
        auto ic = ics.find(focusWindow);
        if (ic != ics.end()) XSetICFocus(ic->second);
        windows->SetDisplayFocus(true);
        if (windows->ActiveWindow() != handle && windows->IsEnabled(handle)) windows->SetActiveWindow(handle);
      }
      return;
    case FocusOut:
      if (handle && event.xfocus.detail != NotifyPointer && event.xfocus.mode != NotifyGrab &&
          event.xfocus.mode != NotifyUngrab) {
        auto ic = ics.find(event.xfocus.window);
        if (ic != ics.end()) XUnsetICFocus(ic->second);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (!HandleOf(focus)) {
          focusWindow = 0;
          windows->SetDisplayFocus(false);
        }
      }
      return;
    case ClientMessage: {
      const XClientMessageEvent& m = event.xclient;
      if (m.message_type == atoms.wmProtocols && handle) {
        const Atom protocol = Atom(m.data.l[0]);
        if (protocol == atoms.wmDeleteWindow) {
          windows->Post(handle, WM_CLOSE, 0, 0);
        } else if (protocol == atoms.netWmPing) {
          XEvent reply = event;
          reply.xclient.window = root;
          XSendEvent(display, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
        }
        return;
      }
      if (m.window == root && m.message_type == atoms.manager && Atom(m.data.l[1]) == atoms.trayManagerSelection) {
        TrayManagerChanged();
        return;
      }
      HandleDnd(m);
      return;
    }
    case PropertyNotify:
      if (event.xproperty.window == root) {
        if (event.xproperty.atom == atoms.netWorkarea) ReadWorkArea();
        return;
      }
      if (handle && (event.xproperty.atom == atoms.netWmState || event.xproperty.atom == atoms.wmState)) {
        SyncState(handle);
        return;
      }
      if (event.xproperty.state == PropertyDelete) ContinueTransfer(event.xproperty);
      return;
    case SelectionRequest:
      ServeSelection(event.xselectionrequest);
      return;
    case SelectionClear:
      if (event.xselectionclear.selection == atoms.clipboard) clipboardOwned = false;
      return;
    case SelectionNotify:
      if (event.xselection.property == atoms.dropProperty || event.xselection.selection == atoms.xdndSelection) {
        FinishDrop(event.xselection);
      }
      return;
    default:
      return;
  }
}

void X11Display::State::SyncGeometry(WindowHandle handle) {
  Surface& s = surfaces[handle];
  if (!windows->IsWindow(handle) || windows->IsIconic(handle)) return;
  const RECT outer = windows->WindowRect(handle);
  const POINT origin = windows->ClientToScreen(handle, POINT{0, 0});
  const RECT client = windows->ClientRect(handle);
  const int32_t left = origin.x - outer.left;
  const int32_t top = origin.y - outer.top;
  const int32_t right = outer.right - origin.x - client.right;
  const int32_t bottom = outer.bottom - origin.y - client.bottom;
  const RECT want = s.client;
  if (want.left == origin.x && want.top == origin.y && want.Width() == client.right &&
      want.Height() == client.bottom) {
    return;
  }
  // The manager moved or sized the window: the window system runs its
  // usual order of messages for it.
  windows->SetPosition(handle, 0, want.left - left, want.top - top, want.Width() + left + right,
                       want.Height() + top + bottom, SWP_NOZORDER | SWP_NOACTIVATE);
}

void X11Display::State::SyncState(WindowHandle handle) {
  auto found = surfaces.find(handle);
  if (found == surfaces.end()) return;
  Surface& s = found->second;
  if (s.overrideRedirect || !s.mapped || s.followingManager || !windows->IsWindow(handle)) return;
  // ICCCM's WM_STATE says iconic; _NET_WM_STATE says maximized (and hidden,
  // for managers that keep no WM_STATE).
  bool iconic = false;
  bool haveWmState = false;
  bool maxVert = false, maxHorz = false, hidden = false;
  {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, s.window, atoms.wmState, 0, 2, False, atoms.wmState, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32 && count >= 1) {
      haveWmState = true;
      iconic = reinterpret_cast<const long*>(data)[0] == IconicState;
    }
    if (data) XFree(data);
  }
  {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, s.window, atoms.netWmState, 0, 64, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32) {
      const auto* list = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        maxVert |= list[i] == atoms.netWmStateMaxVert;
        maxHorz |= list[i] == atoms.netWmStateMaxHorz;
        hidden |= list[i] == atoms.netWmStateHidden;
      }
    }
    if (data) XFree(data);
  }
  if (!haveWmState) iconic = hidden;
  const bool maximized = maxVert && maxHorz;

  // The manager's change reaches the program as the system command a
  // title-bar button gives, which the default procedure carries out. At most
  // two steps: out of iconic, then into or out of maximized.
  s.followingManager = true;
  for (int step = 0; step < 2 && windows->IsWindow(handle); ++step) {
    const bool isIconic = windows->IsIconic(handle);
    const bool isZoomed = windows->IsZoomed(handle);
    uint32_t command = 0;
    if (iconic != isIconic) {
      command = iconic ? SC_MINIMIZE : SC_RESTORE;
    } else if (!iconic && maximized != isZoomed) {
      command = maximized ? SC_MAXIMIZE : SC_RESTORE;
    }
    if (!command) break;
    // What X already shows needs no request back to it.
    s.minimized = iconic;
    if (!iconic) s.maximized = maximized;
    windows->Send(handle, WM_SYSCOMMAND, command, 0);
    // The program may have destroyed the window, and its surface with it.
    if (surfaces.find(handle) == surfaces.end()) return;
  }
  if (!windows->IsWindow(handle)) return;
  s.followingManager = false;
  // A program that kept its state against the manager: X follows it again.
  const bool nowIconic = windows->IsIconic(handle);
  const bool nowZoomed = windows->IsZoomed(handle);
  if (nowIconic != iconic) {
    s.minimized = nowIconic;
    if (nowIconic) {
      XIconifyWindow(display, s.window, screen);
    } else {
      XMapWindow(display, s.window);
    }
  }
  if (!nowIconic && nowZoomed != maximized) {
    s.maximized = nowZoomed;
    SendClientMessage(root, s.window, atoms.netWmState, nowZoomed ? 1 : 0, long(atoms.netWmStateMaxVert),
                      long(atoms.netWmStateMaxHorz), 1);
  }
}

// --- Top-level windows ---

void X11Display::State::CreateSurface(WindowHandle handle, Surface& s) {
  s.style = uint32_t(windows->GetLong(handle, GWL_STYLE));
  s.exStyle = uint32_t(windows->GetLong(handle, GWL_EXSTYLE));
  s.overrideRedirect = IsPopupStyle(s.style);
  const POINT origin = windows->ClientToScreen(handle, POINT{0, 0});
  const RECT client = windows->ClientRect(handle);
  s.client = RECT{origin.x, origin.y, origin.x + std::max(1, client.right), origin.y + std::max(1, client.bottom)};
  XSetWindowAttributes a{};
  a.background_pixmap = None;
  a.bit_gravity = NorthWestGravity;
  a.override_redirect = s.overrideRedirect ? True : False;
  a.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                 PointerMotionMask | StructureNotifyMask | FocusChangeMask | PropertyChangeMask;
  a.save_under = s.overrideRedirect ? True : False;
  s.window = XCreateWindow(display, root, s.client.left, s.client.top, unsigned(s.client.Width()),
                           unsigned(s.client.Height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWBackPixmap | CWBitGravity | CWOverrideRedirect | CWEventMask | CWSaveUnder, &a);
  byWindow[s.window] = handle;
  if (im) {
    XIC ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, s.window,
                       XNFocusWindow, s.window, nullptr);
    if (ic) {
      ics[s.window] = ic;
      long filter = 0;
      if (!XGetICValues(ic, XNFilterEvents, &filter, nullptr)) {
        XSelectInput(display, s.window, a.event_mask | filter);
      }
    }
  }
  XClassHint hint;
  char name[] = "brindlehost";
  char klass[] = "Brindlehost";
  hint.res_name = name;
  hint.res_class = klass;
  XSetClassHint(display, s.window, &hint);
  Atom protocols[] = {atoms.wmDeleteWindow, atoms.netWmPing};
  XSetWMProtocols(display, s.window, protocols, 2);
  const long version = 5;
  XChangeProperty(display, s.window, atoms.xdndAware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
  ApplyHints(handle, s, true);
}

void X11Display::State::ApplyHints(WindowHandle handle, Surface& s, bool initial) {
  const std::u16string title = windows->Text(handle);
  if (initial || title != s.title) {
    s.title = title;
    const std::string utf8 = ToUtf8(title);
    XChangeProperty(display, s.window, atoms.netWmName, atoms.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
    XChangeProperty(display, s.window, XA_WM_NAME, atoms.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
  }
  if (s.overrideRedirect) return;

  ObjectHandle icon = windows->Icon(handle, true);
  if (!icon) icon = windows->Icon(handle, false);
  if (initial || icon != s.icon) {
    s.icon = icon;
    std::vector<long> data;
    if (Graphics* g = Graphics::Current()) {
      for (bool big : {false, true}) {
        const IconHandle picture = g->IconPicture(windows->Icon(handle, big));
        if (!picture) continue;
        data.push_back(long(picture->Width()));
        data.push_back(long(picture->Height()));
        for (uint32_t p : picture->Pixels()) data.push_back(long(p));
      }
    }
    if (data.empty()) {
      XDeleteProperty(display, s.window, atoms.netWmIcon);
    } else {
      XChangeProperty(display, s.window, atoms.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
    }
  }

  const WindowHandle owner = windows->Related(handle, GW_OWNER);
  if (initial || owner != s.owner) {
    s.owner = owner;
    const Window ownerWindow = WindowOf(owner);
    if (ownerWindow) {
      XSetTransientForHint(display, s.window, ownerWindow);
    } else {
      XDeleteProperty(display, s.window, XA_WM_TRANSIENT_FOR);
    }
    const Atom type = owner ? atoms.netWmWindowTypeDialog : atoms.netWmWindowTypeNormal;
    XChangeProperty(display, s.window, atoms.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
  }

  // Decorations from the styles: a caption gives a title bar with its
  // buttons, a thick frame a resize border.
  const bool captioned = (s.style & WS_CAPTION) == WS_CAPTION;
  long motif[5] = {2, 0, 0, 0, 0};
  if (captioned) motif[2] |= 2 | 8 | 16 | 32;
  if (s.style & WS_THICKFRAME) motif[2] |= 2 | 4;
  if (s.style & WS_MAXIMIZEBOX) motif[2] |= 64;
  XChangeProperty(display, s.window, atoms.motifWmHints, atoms.motifWmHints, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(motif), 5);

  // Size limits: the minimum the window asks for, a fixed size without a
  // thick frame; the client stays where it was placed (static gravity).
  XSizeHints* size = XAllocSizeHints();
  size->flags = PPosition | USPosition | PWinGravity | PMinSize;
  size->win_gravity = StaticGravity;
  MINMAXINFO info{};
  windows->Send(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
  const RECT outer = windows->WindowRect(handle);
  const RECT client = windows->ClientRect(handle);
  const int32_t frameW = outer.Width() - client.right;
  const int32_t frameH = outer.Height() - client.bottom;
  size->min_width = std::max(1, info.ptMinTrackSize.x - frameW);
  size->min_height = std::max(1, info.ptMinTrackSize.y - frameH);
  if (!(s.style & WS_THICKFRAME)) {
    size->flags |= PMaxSize;
    size->min_width = size->max_width = std::max(1, client.right);
    size->min_height = size->max_height = std::max(1, client.bottom);
  }
  XSetWMNormalHints(display, s.window, size);
  XFree(size);

  const bool maximized = (s.style & WS_MAXIMIZE) != 0;
  if (initial || !s.mapped) {
    std::vector<Atom> state;
    if (s.exStyle & WS_EX_TOPMOST) state.push_back(atoms.netWmStateAbove);
    if (maximized) {
      state.push_back(atoms.netWmStateMaxVert);
      state.push_back(atoms.netWmStateMaxHorz);
    }
    if (owner && !windows->IsEnabled(owner)) state.push_back(atoms.netWmStateModal);
    if (s.exStyle & WS_EX_TOOLWINDOW) state.push_back(atoms.netWmStateSkipTaskbar);
    XChangeProperty(display, s.window, atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(state.data()), int(state.size()));
  } else if (maximized != s.maximized) {
    SendClientMessage(root, s.window, atoms.netWmState, maximized ? 1 : 0, long(atoms.netWmStateMaxVert),
                      long(atoms.netWmStateMaxHorz), 1);
  }
  s.maximized = maximized;
}

void X11Display::TopLevelChanged(WindowHandle window) {
  State& st = *s_;
  if (st.ioFailed || !st.windows || !st.windows->IsWindow(window)) return;
  WindowSystem& w = *st.windows;
  const bool visible = w.IsVisible(window);
  auto it = st.surfaces.find(window);
  if (it == st.surfaces.end()) {
    if (!visible) return;  // an X window only once there is something to show
    it = st.surfaces.emplace(window, State::Surface{}).first;
    st.CreateSurface(window, it->second);
  }
  State::Surface& s = it->second;
  const uint32_t style = uint32_t(w.GetLong(window, GWL_STYLE));
  s.style = style;
  s.exStyle = uint32_t(w.GetLong(window, GWL_EXSTYLE));
  st.ApplyHints(window, s, false);

  const bool minimized = (style & WS_MINIMIZE) != 0;
  if (!minimized) {
    const POINT origin = w.ClientToScreen(window, POINT{0, 0});
    const RECT client = w.ClientRect(window);
    const RECT want{origin.x, origin.y, origin.x + std::max(1, client.right), origin.y + std::max(1, client.bottom)};
    if (!(want == s.client) && !s.followingManager) {
      s.client = want;
      XMoveResizeWindow(st.display, s.window, want.left, want.top, unsigned(want.Width()), unsigned(want.Height()));
    }
  }
  if (visible && !s.mapped) {
    s.mapped = true;
    if (minimized) {
      XWMHints* hints = XAllocWMHints();
      hints->flags = StateHint;
      hints->initial_state = IconicState;
      XSetWMHints(st.display, s.window, hints);
      XFree(hints);
    }
    XMapWindow(st.display, s.window);
    if (s.overrideRedirect) XRaiseWindow(st.display, s.window);
  } else if (!visible && s.mapped) {
    s.mapped = false;
    XWithdrawWindow(st.display, s.window, st.screen);
  } else if (visible && minimized != s.minimized) {
    if (minimized) {
      XIconifyWindow(st.display, s.window, st.screen);
    } else {
      XMapWindow(st.display, s.window);
    }
  }
  s.minimized = minimized;
  if (visible && s.overrideRedirect) {
    const std::vector<WindowHandle> order = w.TopLevelWindows();
    if (!order.empty() && order.front() == window) XRaiseWindow(st.display, s.window);
  }
  // The window system made another window active on its own (a new
  // window, a closed dialog's owner): ask the manager to follow.
  if (visible && !s.overrideRedirect && s.viewable && w.ActiveWindow() == window && st.focusWindow &&
      st.focusWindow != s.window) {
    st.SendClientMessage(st.root, s.window, st.atoms.netActiveWindow, 2, CurrentTime, 0);
  }
}

void X11Display::TopLevelDestroyed(WindowHandle window) {
  State& st = *s_;
  auto it = st.surfaces.find(window);
  if (it == st.surfaces.end() || st.ioFailed) return;
  const Window x = it->second.window;
  auto ic = st.ics.find(x);
  if (ic != st.ics.end()) {
    XDestroyIC(ic->second);
    st.ics.erase(ic);
  }
  if (st.grabbing == window) {
    XUngrabPointer(st.display, CurrentTime);
    st.grabbing = 0;
  }
  XDestroyWindow(st.display, x);
  st.byWindow.erase(x);
  st.surfaces.erase(it);
  if (st.focusWindow == x) st.focusWindow = 0;
}

void X11Display::State::PutPixels(Window window, const BackBuffer& buffer, const RECT& area) {
  const RECT r = Intersect(area, RECT{0, 0, buffer.width, buffer.height});
  if (r.Empty() || buffer.pixels.empty()) return;
  const bool direct = (depth == 24 || depth == 32) && visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
                      visual->blue_mask == 0xFF;
  if (direct) {
    XImage* image = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<uint32_t*>(buffer.pixels.data())),
                                 unsigned(buffer.width), unsigned(buffer.height), 32, buffer.width * 4);
    if (!image) return;
    image->byte_order = LSBFirst;  // the buffer's words in host order
    XPutImage(display, window, gc, image, r.left, r.top, r.left, r.top, unsigned(r.Width()), unsigned(r.Height()));
    image->data = nullptr;
    XDestroyImage(image);
    return;
  }
  // Another visual: convert pixel by pixel.
  XImage* image = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, nullptr, unsigned(r.Width()),
                               unsigned(r.Height()), 32, 0);
  if (!image) return;
  image->data = static_cast<char*>(calloc(size_t(image->bytes_per_line) * size_t(r.Height()), 1));
  auto scale = [](uint32_t v, unsigned long mask) {
    if (!mask) return 0ul;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    return ((v * max + 127) / 255) << shift;
  };
  for (int32_t y = 0; y < r.Height(); ++y) {
    for (int32_t x = 0; x < r.Width(); ++x) {
      const uint32_t p = buffer.pixels[size_t(r.top + y) * size_t(buffer.width) + size_t(r.left + x)];
      XPutPixel(image, x, y,
                scale((p >> 16) & 0xFF, visual->red_mask) | scale((p >> 8) & 0xFF, visual->green_mask) |
                    scale(p & 0xFF, visual->blue_mask));
    }
  }
  XPutImage(display, window, gc, image, 0, 0, r.left, r.top, unsigned(r.Width()), unsigned(r.Height()));
  XDestroyImage(image);
}

void X11Display::Present(WindowHandle window, const RECT& area) {
  State& st = *s_;
  if (st.ioFailed || !st.windows) return;
  const Window x = st.WindowOf(window);
  BackBuffer* buffer = st.windows->Buffer(window);
  if (!x || !buffer) return;
  st.PutPixels(x, *buffer, area);
}

// --- Activation, capture, cursor ---

void X11Display::Activate(WindowHandle window) {
  State& st = *s_;
  const Window x = st.WindowOf(window);
  if (!x || st.ioFailed) return;
  XRaiseWindow(st.display, x);
  long check = 0;
  if (st.frame.top || st.frame.left || ReadCardinals(st.display, st.root, st.atoms.netSupportingWmCheck, &check, 1)) {
    st.SendClientMessage(st.root, x, st.atoms.netActiveWindow, 2, CurrentTime, 0);
  } else if (st.surfaces[window].viewable) {
    XSetInputFocus(st.display, x, RevertToParent, CurrentTime);
  }
}

void X11Display::CaptureChanged(WindowHandle window) {
  State& st = *s_;
  if (st.ioFailed || !st.windows) return;
  if (st.grabbing) {
    XUngrabPointer(st.display, CurrentTime);
    st.grabbing = 0;
  }
  if (!window) return;
  // While a button is down the server already reports to the pressed
  // window; otherwise moves and clicks outside reach us only by a grab.
  const bool buttonDown = (st.windows->KeyState(VK_LBUTTON) | st.windows->KeyState(VK_RBUTTON) |
                           st.windows->KeyState(VK_MBUTTON)) & 0x8000;
  if (buttonDown) return;
  const Window x = st.WindowOf(st.windows->BufferOwner(window));
  if (!x || !st.surfaces[st.windows->BufferOwner(window)].viewable) return;
  if (XGrabPointer(st.display, x, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                   GrabModeAsync, None, None, CurrentTime) == GrabSuccess) {
    st.grabbing = window;
  }
}

void X11Display::SetCursorShape(ObjectHandle cursor) {
  State& st = *s_;
  if (st.ioFailed) return;
  Cursor shape = None;
  const bool standard = (cursor >= IDC_ARROW && cursor <= IDC_UPARROW) ||
                        (cursor >= IDC_SIZENWSE && cursor <= IDC_APPSTARTING) || cursor == 0;
  if (standard) {
    const uint32_t id = cursor ? uint32_t(cursor) : IDC_ARROW;
    auto it = st.cursors.find(id);
    if (it == st.cursors.end()) it = st.cursors.emplace(id, XCreateFontCursor(st.display, FontCursorFor(id))).first;
    shape = it->second;
  } else {
    auto it = st.pictureCursors.find(cursor);
    if (it == st.pictureCursors.end()) {
      Graphics* g = Graphics::Current();
      const IconHandle picture = g ? g->IconPicture(cursor) : nullptr;
      if (!picture) return;
      // Two-colour cursor: dark pixels black, light ones white, the rest
      // transparent; the hot spot in the middle.
      const unsigned w = picture->Width(), h = picture->Height();
      const unsigned stride = (w + 7) / 8;
      std::vector<char> source(stride * h, 0), mask(stride * h, 0);
      for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
          const uint32_t p = picture->Pixel(x, y);
          if ((p >> 24) < 128) continue;
          const unsigned luma = (((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF)) / 10;
          mask[y * stride + x / 8] = char(mask[y * stride + x / 8] | (1 << (x % 8)));
          if (luma < 128) source[y * stride + x / 8] = char(source[y * stride + x / 8] | (1 << (x % 8)));
        }
      }
      Pixmap src = XCreateBitmapFromData(st.display, st.root, source.data(), w, h);
      Pixmap msk = XCreateBitmapFromData(st.display, st.root, mask.data(), w, h);
      XColor black{}, white{};
      white.red = white.green = white.blue = 0xFFFF;
      const Cursor made = XCreatePixmapCursor(st.display, src, msk, &black, &white, w / 2, h / 2);
      XFreePixmap(st.display, src);
      XFreePixmap(st.display, msk);
      it = st.pictureCursors.emplace(cursor, made).first;
    }
    shape = it->second;
  }
  for (auto& [handle, surface] : st.surfaces) XDefineCursor(st.display, surface.window, shape);
}

void X11Display::Beep(uint32_t /*type*/) {
  if (!s_->ioFailed) XBell(s_->display, 0);
}

int32_t X11Display::MessageBox(WindowHandle /*owner*/, const std::u16string& text, const std::u16string& caption,
                               uint32_t type) {
  // Reached only when no dialog can be made (no control library): the text
  // goes to the error output and the answer is the one that changes nothing.
  std::fprintf(stderr, "%s: %s\n", ToUtf8(caption).c_str(), ToUtf8(text).c_str());
  switch (type & 0xF) {
    case MB_OKCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case 0x3: return IDCANCEL;  // yes, no, cancel
    default: return IDOK;
  }
}

// --- Clipboard and tray entry points ---

void X11Display::WriteClipboardText(const std::u16string& text) {
  s_->clipboardUtf8 = ToUtf8(text);
  if (!s_->ioFailed) s_->OwnClipboard();
}

// Another program's text when it holds the clipboard, else our own copy.
std::u16string X11Display::ReadClipboardText() {
  std::u16string other;
  if (!s_->ioFailed && s_->ReadClipboard(other)) return other;
  return FromUtf8(s_->clipboardUtf8);
}

bool X11Display::TrayAvailable() { return !s_->ioFailed && s_->TrayPresent(); }

void X11Display::TrayChanged() {
  if (!s_->ioFailed) s_->SyncTray();
}

bool X11Display::TrayIconArea(WindowHandle window, uint32_t id, RECT& out) {
  State& st = *s_;
  auto it = st.trayWindows.find({window, id});
  if (st.ioFailed || it == st.trayWindows.end() || !st.trayManager) return false;
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(st.display, it->second.window, st.root, 0, 0, &x, &y, &child)) return false;
  out = RECT{x, y, x + it->second.width, y + it->second.height};
  return true;
}

}  // namespace bh::platform
