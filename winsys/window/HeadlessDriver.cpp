#include "winsys/window/HeadlessDriver.h"

#include <cstdio>

#include "winsys/window/WindowConstants.h"

// The PNG writer is compiled here, privately, so that it clashes with no
// other copy in the program.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace bh::platform {

namespace {

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

std::string MessageName(uint32_t message) {
  struct Named {
    uint32_t id;
    const char* name;
  };
  static constexpr Named kNames[] = {
      {WM_CREATE, "WM_CREATE"},
      {WM_DESTROY, "WM_DESTROY"},
      {WM_MOVE, "WM_MOVE"},
      {WM_SIZE, "WM_SIZE"},
      {WM_ACTIVATE, "WM_ACTIVATE"},
      {WM_SETFOCUS, "WM_SETFOCUS"},
      {WM_KILLFOCUS, "WM_KILLFOCUS"},
      {WM_ENABLE, "WM_ENABLE"},
      {WM_SETREDRAW, "WM_SETREDRAW"},
      {WM_SETTEXT, "WM_SETTEXT"},
      {WM_GETTEXT, "WM_GETTEXT"},
      {WM_GETTEXTLENGTH, "WM_GETTEXTLENGTH"},
      {WM_PAINT, "WM_PAINT"},
      {WM_CLOSE, "WM_CLOSE"},
      {WM_QUERYENDSESSION, "WM_QUERYENDSESSION"},
      {WM_QUIT, "WM_QUIT"},
      {WM_ERASEBKGND, "WM_ERASEBKGND"},
      {WM_ENDSESSION, "WM_ENDSESSION"},
      {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
      {WM_SETCURSOR, "WM_SETCURSOR"},
      {WM_MOUSEACTIVATE, "WM_MOUSEACTIVATE"},
      {WM_GETMINMAXINFO, "WM_GETMINMAXINFO"},
      {WM_DRAWITEM, "WM_DRAWITEM"},
      {WM_MEASUREITEM, "WM_MEASUREITEM"},
      {WM_WINDOWPOSCHANGING, "WM_WINDOWPOSCHANGING"},
      {WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED"},
      {WM_COPYDATA, "WM_COPYDATA"},
      {WM_NOTIFY, "WM_NOTIFY"},
      {WM_CONTEXTMENU, "WM_CONTEXTMENU"},
      {WM_STYLECHANGING, "WM_STYLECHANGING"},
      {WM_STYLECHANGED, "WM_STYLECHANGED"},
      {WM_NCCREATE, "WM_NCCREATE"},
      {WM_NCDESTROY, "WM_NCDESTROY"},
      {WM_NCACTIVATE, "WM_NCACTIVATE"},
      {WM_KEYDOWN, "WM_KEYDOWN"},
      {WM_KEYUP, "WM_KEYUP"},
      {WM_CHAR, "WM_CHAR"},
      {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"},
      {WM_SYSKEYUP, "WM_SYSKEYUP"},
      {WM_SYSCHAR, "WM_SYSCHAR"},
      {WM_COMMAND, "WM_COMMAND"},
      {WM_SYSCOMMAND, "WM_SYSCOMMAND"},
      {WM_TIMER, "WM_TIMER"},
      {WM_HSCROLL, "WM_HSCROLL"},
      {WM_VSCROLL, "WM_VSCROLL"},
      {WM_CTLCOLOREDIT, "WM_CTLCOLOREDIT"},
      {WM_CTLCOLORSTATIC, "WM_CTLCOLORSTATIC"},
      {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
      {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
      {WM_LBUTTONUP, "WM_LBUTTONUP"},
      {WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"},
      {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
      {WM_RBUTTONUP, "WM_RBUTTONUP"},
      {WM_RBUTTONDBLCLK, "WM_RBUTTONDBLCLK"},
      {WM_MBUTTONDOWN, "WM_MBUTTONDOWN"},
      {WM_MBUTTONUP, "WM_MBUTTONUP"},
      {WM_MBUTTONDBLCLK, "WM_MBUTTONDBLCLK"},
      {WM_MOUSEWHEEL, "WM_MOUSEWHEEL"},
      {WM_MOUSEHWHEEL, "WM_MOUSEHWHEEL"},
      {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"},
      {WM_DROPFILES, "WM_DROPFILES"},
      {WM_MOUSELEAVE, "WM_MOUSELEAVE"},
  };
  for (const Named& n : kNames) {
    if (n.id == message) return n.name;
  }
  return Hex(message);
}

HeadlessDriver::HeadlessDriver(WindowSystem& windows, HeadlessDisplay& display, ManualClockSource* clock)
    : windows_(windows), display_(display), clock_(clock) {
  windows_.SetMessageWatcher(this);
}

HeadlessDriver::~HeadlessDriver() { windows_.SetMessageWatcher(nullptr); }

// An input of `kind` at the pointer, stamped with the clock's tick.
RawInput HeadlessDriver::At(RawInput::Kind kind) const {
  RawInput input;
  input.kind = kind;
  input.x = x_;
  input.y = y_;
  input.time = GetClockSource().ReadTickMilliseconds();
  return input;
}

void HeadlessDriver::MovePointer(int32_t x, int32_t y) {
  x_ = x;
  y_ = y;
  display_.Push(At(RawInput::Kind::PointerMove));
}

void HeadlessDriver::Press(uint32_t button) {
  RawInput input = At(RawInput::Kind::ButtonDown);
  input.key = button;
  display_.Push(input);
}

void HeadlessDriver::Release(uint32_t button) {
  RawInput input = At(RawInput::Kind::ButtonUp);
  input.key = button;
  display_.Push(input);
}

void HeadlessDriver::Click(int32_t x, int32_t y, uint32_t button) {
  MovePointer(x, y);
  Press(button);
  Release(button);
}

void HeadlessDriver::Wheel(int32_t x, int32_t y, int32_t notches) {
  MovePointer(x, y);
  RawInput input = At(RawInput::Kind::Wheel);
  input.delta = notches * WHEEL_DELTA;
  display_.Push(input);
}

void HeadlessDriver::KeyDown(uint32_t vk, bool repeat, char16_t text) {
  RawInput input = At(RawInput::Kind::KeyDown);
  input.key = vk;
  input.repeat = repeat;
  input.text = text;
  display_.Push(input);
}

void HeadlessDriver::KeyUp(uint32_t vk) {
  RawInput input = At(RawInput::Kind::KeyUp);
  input.key = vk;
  display_.Push(input);
}

void HeadlessDriver::Key(uint32_t vk, uint32_t modifiers) {
  if (modifiers & kControl) KeyDown(VK_CONTROL);
  if (modifiers & kShift) KeyDown(VK_SHIFT);
  if (modifiers & kAlt) KeyDown(VK_MENU);
  KeyDown(vk);
  KeyUp(vk);
  if (modifiers & kAlt) KeyUp(VK_MENU);
  if (modifiers & kShift) KeyUp(VK_SHIFT);
  if (modifiers & kControl) KeyUp(VK_CONTROL);
}

void HeadlessDriver::Type(std::u16string_view text) {
  for (char16_t c : text) {
    uint32_t vk = VK_PACKET;
    bool shift = false;
    if (c >= u'a' && c <= u'z') {
      vk = uint32_t(c - u'a' + 'A');
    } else if (c >= u'A' && c <= u'Z') {
      vk = uint32_t(c);
      shift = true;
    } else if ((c >= u'0' && c <= u'9') || c == u' ') {
      vk = uint32_t(c);
    }
    if (shift) KeyDown(VK_SHIFT);
    KeyDown(vk, false, c);
    KeyUp(vk);
    if (shift) KeyUp(VK_SHIFT);
  }
}

void HeadlessDriver::Advance(uint32_t milliseconds) {
  if (clock_) clock_->AdvanceMilliseconds(milliseconds);
}

bool HeadlessDriver::RunUntilIdle(int limit) {
  MessageQueue& queue = windows_.Queue();
  for (int i = 0; i < limit; ++i) {
    Message message;
    if (!queue.Peek(&message, PeekMode::Remove)) return true;
    if (message.id == WM_QUIT) {
      quitSeen_ = true;
      quitCode_ = int32_t(intptr_t(message.wParam));
      return true;
    }
    queue.Dispatch(message);
  }
  return false;
}

void HeadlessDriver::OnMessageStart(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                                    int depth) {
  if (!logging_) {
    open_.push_back(-1);
    return;
  }
  open_.push_back(ptrdiff_t(log_.size()));
  LogEntry entry{window, message, wParam, lParam, 0, depth, 0};
  if ((message == WM_WINDOWPOSCHANGING || message == WM_WINDOWPOSCHANGED) && lParam) {
    entry.positionFlags = reinterpret_cast<const WINDOWPOS*>(lParam)->flags;
  }
  log_.push_back(entry);
}

void HeadlessDriver::OnMessageResult(intptr_t result) {
  if (open_.empty()) return;
  const ptrdiff_t index = open_.back();
  open_.pop_back();
  if (index >= 0 && size_t(index) < log_.size()) log_[size_t(index)].result = result;
}

void HeadlessDriver::Name(WindowHandle window, std::string name) { names_.emplace_back(window, std::move(name)); }

std::string HeadlessDriver::NameOf(WindowHandle window) const {
  if (window == 0) return "0";
  for (const auto& [handle, name] : names_) {
    if (handle == window) return name;
  }
  return Hex(window);
}

std::string HeadlessDriver::Describe(const std::vector<uint32_t>& only) const {
  std::string out;
  auto xy = [](intptr_t l) { return std::to_string(PointX(l)) + "," + std::to_string(PointY(l)); };
  for (const LogEntry& e : log_) {
    if (!only.empty() && std::find(only.begin(), only.end(), e.message) == only.end()) continue;
    std::string line = NameOf(e.window) + " " + MessageName(e.message);
    switch (e.message) {
      case WM_ACTIVATE: {
        static const char* kinds[] = {"WA_INACTIVE", "WA_ACTIVE", "WA_CLICKACTIVE"};
        line += std::string("(") + kinds[std::min<uint32_t>(LoWord(e.wParam), 2)] + ", " +
                NameOf(WindowHandle(e.lParam)) + ")";
        break;
      }
      case WM_NCACTIVATE:
      case WM_SHOWWINDOW:
      case WM_ENABLE:
        line += "(" + std::to_string(e.wParam) + ")";
        break;
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
        line += "(" + NameOf(WindowHandle(e.wParam)) + ")";
        break;
      case WM_CAPTURECHANGED:
        line += "(" + NameOf(WindowHandle(e.lParam)) + ")";
        break;
      case WM_SIZE:
        line += "(" + std::to_string(e.wParam) + ", " + std::to_string(LoWord(uintptr_t(e.lParam))) + "x" +
                std::to_string(HiWord(uintptr_t(e.lParam))) + ")";
        break;
      case WM_MOVE:
      case WM_CONTEXTMENU:
        line += "(" + xy(e.lParam) + ")";
        break;
      case WM_CHAR:
      case WM_SYSCHAR:
      case WM_KEYDOWN:
      case WM_KEYUP:
      case WM_SYSKEYDOWN:
      case WM_SYSKEYUP:
      case WM_TIMER:
        line += "(" + Hex(e.wParam) + ")";
        break;
      case WM_MOUSEWHEEL:
      case WM_MOUSEHWHEEL:
        line += "(" + std::to_string(int16_t(HiWord(e.wParam))) + ", " + xy(e.lParam) + ")";
        break;
      case WM_WINDOWPOSCHANGING:
      case WM_WINDOWPOSCHANGED: {
        if (e.positionFlags & SWP_SHOWWINDOW) line += "(show)";
        if (e.positionFlags & SWP_HIDEWINDOW) line += "(hide)";
        break;
      }
      default:
        if (e.message >= WM_MOUSEFIRST && e.message <= WM_MBUTTONDBLCLK) line += "(" + xy(e.lParam) + ")";
        break;
    }
    out += line + "\n";
  }
  return out;
}

void HeadlessDriver::DumpWindow(std::string& out, WindowHandle window, int indent) const {
  const RECT w = windows_.WindowRect(window);
  const RECT c = windows_.ClientRect(window);
  std::string className;
  for (char16_t ch : windows_.ClassName(window)) className += ch < 0x80 ? char(ch) : '?';
  const uint32_t style = uint32_t(windows_.GetLong(window, GWL_STYLE));
  out += std::string(size_t(indent) * 2, ' ') + NameOf(window) + " \"" + className + "\" id=" +
         std::to_string(windows_.GetLong(window, GWLP_ID)) + " window=(" + std::to_string(w.left) + "," +
         std::to_string(w.top) + "," + std::to_string(w.right) + "," + std::to_string(w.bottom) + ") client=" +
         std::to_string(c.right) + "x" + std::to_string(c.bottom) + " style=" + Hex(style);
  if (style & WS_VISIBLE) out += " visible";
  if (style & WS_DISABLED) out += " disabled";
  if (style & WS_MINIMIZE) out += " minimized";
  if (style & WS_MAXIMIZE) out += " maximized";
  if (windows_.Focus() == window) out += " focus";
  if (windows_.ActiveWindow() == window) out += " active";
  if (windows_.Capture() == window) out += " capture";
  out += "\n";
  for (WindowHandle child : windows_.Children(window)) DumpWindow(out, child, indent + 1);
}

std::string HeadlessDriver::DumpTree() const {
  std::string out;
  for (WindowHandle top : windows_.TopLevelWindows()) DumpWindow(out, top, 0);
  out += "cursor=" + std::to_string(windows_.Cursor()) + "\n";
  return out;
}

bool HeadlessDriver::SavePng(WindowHandle window, const std::string& path, bool outlineChildren) const {
  const WindowHandle top = windows_.BufferOwner(window);
  BackBuffer* buffer = windows_.Buffer(top);
  if (!buffer) return false;
  // The whole window for children (frame included); the client area, which
  // is all the buffer holds, for top-level windows.
  RECT area{0, 0, buffer->width, buffer->height};
  if (window != top) {
    const RECT screen = windows_.WindowRect(window);
    const POINT topOrigin = windows_.ClientToScreen(top, POINT{0, 0});
    area = Intersect(Offset(screen, -topOrigin.x, -topOrigin.y), area);
  }
  if (area.Empty()) return false;
  std::vector<uint8_t> rgba(size_t(area.Width()) * size_t(area.Height()) * 4);
  for (int32_t y = 0; y < area.Height(); ++y) {
    for (int32_t x = 0; x < area.Width(); ++x) {
      const uint32_t p = buffer->pixels[size_t(area.top + y) * size_t(buffer->width) + size_t(area.left + x)];
      uint8_t* out = &rgba[(size_t(y) * size_t(area.Width()) + size_t(x)) * 4];
      out[0] = uint8_t(p >> 16);
      out[1] = uint8_t(p >> 8);
      out[2] = uint8_t(p);
      out[3] = 255;
    }
  }
  if (outlineChildren) {
    const POINT origin = windows_.ClientToScreen(top, POINT{0, 0});
    std::vector<WindowHandle> pending = windows_.Children(window);
    while (!pending.empty()) {
      const WindowHandle child = pending.back();
      pending.pop_back();
      const std::vector<WindowHandle> grand = windows_.Children(child);
      pending.insert(pending.end(), grand.begin(), grand.end());
      if (!windows_.IsVisible(child)) continue;
      const RECT r = Offset(windows_.WindowRect(child), -origin.x - area.left, -origin.y - area.top);
      auto plot = [&](int32_t x, int32_t y) {
        if (x < 0 || y < 0 || x >= area.Width() || y >= area.Height()) return;
        uint8_t* out = &rgba[(size_t(y) * size_t(area.Width()) + size_t(x)) * 4];
        out[0] = 255;
        out[1] = 0;
        out[2] = 0;
      };
      for (int32_t x = r.left; x < r.right; ++x) {
        plot(x, r.top);
        plot(x, r.bottom - 1);
      }
      for (int32_t y = r.top; y < r.bottom; ++y) {
        plot(r.left, y);
        plot(r.right - 1, y);
      }
    }
  }
  return stbi_write_png(path.c_str(), area.Width(), area.Height(), 4, rgba.data(), area.Width() * 4) != 0;
}

}  // namespace bh::platform
