// Up-down arrows: a position in a range, stepped by clicks (repeating while
// held) or by the buddy's arrow keys, refused when the parent answers
// UDN_DELTAPOS with non-zero, and written into the buddy as a number.
#include <charconv>

#include "winsys/controls/ControlClasses.h"

namespace bh::platform {
namespace {

constexpr uintptr_t kRepeatTimer = 1;
constexpr uint32_t kFirstRepeatMs = 400;
constexpr uint32_t kRepeatMs = 100;
constexpr int32_t kWidth = 16;

}  // namespace

UpDownControl::~UpDownControl() {
  if (buddyHook_) Windows().RemoveProcedureHook(buddy_, buddyHook_);
}

intptr_t UpDownControl::Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowSystem& w = Windows();
  switch (message) {
    case WM_CREATE:
      if (Style() & UDS_AUTOBUDDY) SetBuddy(w.Related(window_, GW_HWNDPREV));
      return 0;
    case WM_DESTROY:
      SetBuddy(0);
      return 0;
    case UDM_SETRANGE:
      max_ = int16_t(LoWord(uintptr_t(lParam)));
      min_ = int16_t(HiWord(uintptr_t(lParam)));
      pos_ = Clamp(pos_);
      return 0;
    case UDM_SETRANGE32:
      min_ = int32_t(wParam);
      max_ = int32_t(lParam);
      pos_ = Clamp(pos_);
      return 0;
    case UDM_GETRANGE:
      return intptr_t(uint32_t(uint16_t(max_)) | (uint32_t(uint16_t(min_)) << 16));
    case UDM_GETRANGE32:
      if (wParam) *reinterpret_cast<int32_t*>(wParam) = min_;
      if (lParam) *reinterpret_cast<int32_t*>(lParam) = max_;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      const int32_t old = pos_;
      pos_ = Clamp(message == UDM_SETPOS ? int16_t(LoWord(uintptr_t(lParam))) : int32_t(lParam));
      WriteBuddy();
      return old;
    }
    case UDM_GETPOS:
      ReadBuddy();
      return intptr_t(uint16_t(pos_));
    case UDM_GETPOS32:
      ReadBuddy();
      if (lParam) *reinterpret_cast<int32_t*>(lParam) = 0;
      return pos_;
    case UDM_SETBUDDY: {
      const WindowHandle old = buddy_;
      SetBuddy(WindowHandle(wParam));
      return intptr_t(old);
    }
    case UDM_GETBUDDY:
      return intptr_t(buddy_);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      const RECT client = w.ClientRect(window_);
      const POINT p{PointX(lParam), PointY(lParam)};
      const bool first = Horizontal() ? p.x >= client.Width() / 2 : p.y < client.Height() / 2;
      held_ = first ? 1 : -1;
      repeating_ = false;
      w.SetCapture(window_);
      InvalidateAll();
      Step(held_);
      if (w.IsWindow(window_) && held_) w.SetTimer(window_, kRepeatTimer, kFirstRepeatMs);
      return 0;
    }
    case WM_TIMER:
      if (wParam == kRepeatTimer && held_) {
        if (!repeating_) {
          repeating_ = true;
          w.SetTimer(window_, kRepeatTimer, kRepeatMs);
        }
        Step(held_);
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      if (held_) {
        held_ = 0;
        w.KillTimer(window_, kRepeatTimer);
        if (w.Capture() == window_) w.ReleaseCapture();
        InvalidateAll();
        if (const WindowHandle parent = w.Parent(window_)) {
          w.Send(parent, Horizontal() ? WM_HSCROLL : WM_VSCROLL, MakeWParam(SB_ENDSCROLL, uint32_t(pos_)),
                 intptr_t(window_));
        }
      }
      return 0;
    case WM_KEYDOWN:
      if ((Style() & UDS_ARROWKEYS) && (wParam == VK_UP || wParam == VK_DOWN)) {
        Step(wParam == VK_UP ? 1 : -1);
        return 0;
      }
      return Default(message, wParam, lParam);
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
  }
  return Default(message, wParam, lParam);
}

int32_t UpDownControl::Clamp(int64_t pos) const {
  const int32_t low = std::min(min_, max_);
  const int32_t high = std::max(min_, max_);
  return int32_t(std::clamp<int64_t>(pos, low, high));
}

void UpDownControl::Step(int direction) {
  WindowSystem& w = Windows();
  ReadBuddy();
  // Up moves towards the maximum, whichever end of the range that is.
  NMUPDOWN change;
  change.hdr.code = UDN_DELTAPOS;
  change.iPos = pos_;
  change.iDelta = max_ >= min_ ? direction : -direction;
  if (NotifyParent(change.hdr) != 0 || !w.IsWindow(window_)) return;
  const int32_t low = std::min(min_, max_);
  const int32_t high = std::max(min_, max_);
  int64_t next = int64_t(pos_) + change.iDelta;
  if (next < low || next > high) {
    if (!(Style() & UDS_WRAP)) next = std::clamp<int64_t>(next, low, high);
    else next = next < low ? high : low;
  }
  if (int32_t(next) == pos_) return;
  pos_ = int32_t(next);
  WriteBuddy();
  if (!w.IsWindow(window_)) return;
  if (const WindowHandle parent = w.Parent(window_)) {
    w.Send(parent, Horizontal() ? WM_HSCROLL : WM_VSCROLL, MakeWParam(SB_THUMBPOSITION, uint32_t(pos_)),
           intptr_t(window_));
  }
}

void UpDownControl::SetBuddy(WindowHandle buddy) {
  WindowSystem& w = Windows();
  if (buddyHook_) {
    w.RemoveProcedureHook(buddy_, buddyHook_);
    buddyHook_ = 0;
  }
  buddy_ = w.IsWindow(buddy) ? buddy : 0;
  if (!buddy_) return;
  if (Style() & UDS_ARROWKEYS) {
    // The buddy's Up and Down keys step the arrows.
    const WindowHandle self = window_;
    buddyHook_ = w.AddProcedureHook(
        buddy_, [&w, self](WindowHandle h, uint32_t m, uintptr_t wp, intptr_t lp, intptr_t next) -> intptr_t {
          if (m == WM_KEYDOWN && (wp == VK_UP || wp == VK_DOWN) && w.IsWindow(self)) {
            return w.Send(self, WM_KEYDOWN, wp, lp);
          }
          return w.CallProcedure(next, h, m, wp, lp);
        });
  }
  Align();
  WriteBuddy();
}

void UpDownControl::Align() {
  const uint32_t style = Style();
  if (!buddy_ || !(style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
  WindowSystem& w = Windows();
  const WindowHandle parent = w.Parent(window_);
  const RECT screen = w.WindowRect(buddy_);
  const POINT corner{screen.left, screen.top};
  const POINT topLeft = parent ? w.ScreenToClient(parent, corner) : corner;
  const int32_t width = std::max(0, screen.Width() - kWidth);
  if (style & UDS_ALIGNRIGHT) {
    w.MoveWindow(buddy_, topLeft.x, topLeft.y, width, screen.Height(), true);
    w.MoveWindow(window_, topLeft.x + width, topLeft.y, kWidth, screen.Height(), true);
  } else {
    w.MoveWindow(window_, topLeft.x, topLeft.y, kWidth, screen.Height(), true);
    w.MoveWindow(buddy_, topLeft.x + kWidth, topLeft.y, width, screen.Height(), true);
  }
}

void UpDownControl::ReadBuddy() {
  if (!buddy_ || !(Style() & UDS_SETBUDDYINT)) return;
  std::u16string text = Windows().Text(buddy_);
  std::string digits;
  for (char16_t c : text) {
    if (c == u',' || c == u' ') continue;  // thousands separators
    if (c > 0x7F) return;
    digits += char(c);
  }
  int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty()) pos_ = Clamp(value);
}

void UpDownControl::WriteBuddy() {
  if (!buddy_ || !(Style() & UDS_SETBUDDYINT)) return;
  std::string digits = std::to_string(pos_);
  if (!(Style() & UDS_NOTHOUSANDS)) {
    const size_t sign = pos_ < 0 ? 1 : 0;
    for (int64_t i = int64_t(digits.size()) - 3; i > int64_t(sign); i -= 3) digits.insert(size_t(i), ",");
  }
  Windows().SetText(buddy_, std::u16string(digits.begin(), digits.end()));
}

void UpDownControl::Paint() {
  WindowSystem& w = Windows();
  Graphics& g = Draw();
  PAINTSTRUCT ps;
  const ObjectHandle dc = w.BeginPaint(window_, ps);
  if (!dc) return;
  const RECT client = w.ClientRect(window_);
  const bool horizontal = Horizontal();
  for (int half = 0; half < 2; ++half) {
    RECT r = client;
    if (horizontal) {
      (half == 0 ? r.right : r.left) = client.left + client.Width() / 2;
    } else {
      (half == 0 ? r.bottom : r.top) = client.top + client.Height() / 2;
    }
    // Half 0 is the up (or left) arrow; held_ +1 presses the up one.
    const int pressedBy = half == 0 ? (horizontal ? -1 : 1) : (horizontal ? 1 : -1);
    const bool pressed = held_ != 0 && held_ == pressedBy;
    RECT face = r;
    g.DrawFrameControl(dc, face, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
    g.SelectObject(dc, g.GetStockObject(DC_PEN));
    g.SetDCPenColor(dc, w.SystemColor(w.IsEnabled(window_) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    const int32_t cx = (r.left + r.right) / 2 + (pressed ? 1 : 0);
    const int32_t cy = (r.top + r.bottom) / 2 + (pressed ? 1 : 0);
    for (int i = 0; i < 3; ++i) {
      if (horizontal) {
        const int32_t x = half == 0 ? cx - 1 + i : cx + 1 - i;
        g.MoveTo(dc, x, cy - i, nullptr);
        g.LineTo(dc, x, cy + i + 1);
      } else {
        const int32_t y = half == 0 ? cy - 1 + i : cy + 1 - i;
        g.MoveTo(dc, cx - i, y, nullptr);
        g.LineTo(dc, cx + i + 1, y);
      }
    }
  }
  w.EndPaint(window_, ps);
}

}  // namespace bh::platform
