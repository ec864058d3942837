// Toolbars: one row of buttons from (0, 0), each the same size, and
// separators. A button released where it was pressed toggles first when it
// is a check button, then tells the parent with WM_COMMAND(idCommand).
#include "winsys/controls/ControlClasses.h"

namespace bh::platform {
namespace {

constexpr int32_t kSeparatorWidth = 8;

bool IsSeparator(const TBBUTTON& b) { return (b.fsStyle & BTNS_SEP) != 0; }

}  // namespace

int ToolbarControl::FindCommand(int32_t command) const {
  for (size_t i = 0; i < buttons_.size(); ++i) {
    if (!IsSeparator(buttons_[i].data) && buttons_[i].data.idCommand == command) return int(i);
  }
  return -1;
}

bool ToolbarControl::Insert(int at, const TBBUTTON& in) {
  Button button;
  button.data = in;
  // Texts come as pointers; small numbers would index a string pool,
  // which this toolbar does not keep.
  if (in.iString > 0xFFFF) button.text = reinterpret_cast<const char16_t*>(in.iString);
  button.data.iString = 0;
  at = std::clamp(at, 0, int(buttons_.size()));
  buttons_.insert(buttons_.begin() + at, std::move(button));
  InvalidateAll();
  return true;
}

SIZE ToolbarControl::NaturalSize() const {
  int32_t image = 0;
  int32_t imageHeight = 0;
  if (images_) Draw().ImageListIconSize(images_, &image, &imageHeight);
  image = std::max(image, imageHeight);
  int32_t text = 0;
  bool anyText = false;
  for (const Button& b : buttons_) {
    if (IsSeparator(b.data) || b.text.empty()) continue;
    anyText = true;
    text = std::max(text, MeasureText(b.text));
  }
  const int32_t textHeight = anyText ? FontHeight() : 0;
  if (Style() & TBSTYLE_LIST) {
    return SIZE{image + text + 13, std::max(image, textHeight) + 8};
  }
  return SIZE{std::max(image, text + 6) + 7, anyText ? image + 8 + textHeight : image + 7};
}

SIZE ToolbarControl::ButtonSize() const {
  const SIZE natural = NaturalSize();
  return SIZE{setSize_.cx > 0 ? setSize_.cx : natural.cx, setSize_.cy > 0 ? setSize_.cy : natural.cy};
}

RECT ToolbarControl::ButtonRect(int index) const {
  const SIZE size = ButtonSize();
  int32_t x = 0;
  for (int i = 0; i < index; ++i) {
    const TBBUTTON& b = buttons_[size_t(i)].data;
    if (b.fsState & TBSTATE_HIDDEN) continue;
    x += IsSeparator(b) ? (b.iBitmap > 0 ? b.iBitmap : kSeparatorWidth) : size.cx;
  }
  const TBBUTTON& b = buttons_[size_t(index)].data;
  if (b.fsState & TBSTATE_HIDDEN) return RECT{x, 0, x, 0};
  const int32_t width = IsSeparator(b) ? (b.iBitmap > 0 ? b.iBitmap : kSeparatorWidth) : size.cx;
  return RECT{x, 0, x + width, size.cy};
}

int ToolbarControl::ButtonAt(POINT p) const {
  for (size_t i = 0; i < buttons_.size(); ++i) {
    if (!IsSeparator(buttons_[i].data) && ButtonRect(int(i)).Contains(p)) return int(i);
  }
  return -1;
}

intptr_t ToolbarControl::Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowSystem& w = Windows();
  intptr_t result = 0;
  if (HandleFont(message, wParam, lParam, result)) return result;
  switch (message) {
    case TB_BUTTONSTRUCTSIZE:
      return 0;
    case TB_ADDBUTTONSW: {
      const auto* in = reinterpret_cast<const TBBUTTON*>(lParam);
      if (!in && wParam) return 0;
      for (uintptr_t i = 0; i < wParam; ++i) Insert(int(buttons_.size()), in[i]);
      return 1;
    }
    case TB_INSERTBUTTONW:
      return lParam && Insert(int(intptr_t(wParam)), *reinterpret_cast<const TBBUTTON*>(lParam));
    case TB_DELETEBUTTON:
      if (wParam >= buttons_.size()) return 0;
      buttons_.erase(buttons_.begin() + intptr_t(wParam));
      pressed_ = -1;
      InvalidateAll();
      return 1;
    case TB_BUTTONCOUNT:
      return intptr_t(buttons_.size());
    case TB_GETBUTTON: {
      auto* out = reinterpret_cast<TBBUTTON*>(lParam);
      if (!out || wParam >= buttons_.size()) return 0;
      *out = buttons_[wParam].data;
      return 1;
    }
    case TB_GETITEMRECT:
      if (!lParam || wParam >= buttons_.size()) return 0;
      *reinterpret_cast<RECT*>(lParam) = ButtonRect(int(wParam));
      return 1;
    case TB_CHECKBUTTON:
    case TB_ENABLEBUTTON: {
      const int index = FindCommand(int32_t(wParam));
      if (index < 0) return 0;
      uint8_t& state = buttons_[size_t(index)].data.fsState;
      const uint8_t bit = message == TB_CHECKBUTTON ? TBSTATE_CHECKED : TBSTATE_ENABLED;
      state = LoWord(uintptr_t(lParam)) ? uint8_t(state | bit) : uint8_t(state & ~bit);
      InvalidateAll();
      return 1;
    }
    case TB_ISBUTTONCHECKED: {
      const int index = FindCommand(int32_t(wParam));
      if (index < 0) return -1;
      return (buttons_[size_t(index)].data.fsState & TBSTATE_CHECKED) ? 1 : 0;
    }
    case TB_SETBUTTONSIZE:
      setSize_ = SIZE{LoWord(uintptr_t(lParam)), HiWord(uintptr_t(lParam))};
      InvalidateAll();
      return 1;
    case TB_GETBUTTONSIZE: {
      const SIZE size = ButtonSize();
      return MakeLParam(size.cx, size.cy);
    }
    case TB_SETIMAGELIST: {
      const ObjectHandle old = images_;
      images_ = ObjectHandle(lParam);
      InvalidateAll();
      return intptr_t(old);
    }
    case TB_GETIMAGELIST:
      return intptr_t(images_);
    case TB_GETMAXSIZE: {
      auto* out = reinterpret_cast<SIZE*>(lParam);
      if (!out) return 0;
      *out = SIZE{buttons_.empty() ? 0 : ButtonRect(int(buttons_.size()) - 1).right, ButtonSize().cy};
      return 1;
    }
    case TB_AUTOSIZE: {
      if (Style() & CCS_NORESIZE) return 0;
      const WindowHandle parent = w.Parent(window_);
      if (!parent) return 0;
      w.SetPosition(window_, 0, 0, 0, w.ClientRect(parent).right, ButtonSize().cy,
                    SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case TB_SETEXTENDEDSTYLE: {
      const uint32_t old = exStyle_;
      exStyle_ = uint32_t(lParam);
      return old;
    }
    case TB_GETEXTENDEDSTYLE:
      return exStyle_;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      const int index = ButtonAt(POINT{PointX(lParam), PointY(lParam)});
      if (index < 0 || !(buttons_[size_t(index)].data.fsState & TBSTATE_ENABLED)) return 0;
      pressed_ = index;
      pressedInside_ = true;
      w.SetCapture(window_);
      InvalidateAll();
      return 0;
    }
    case WM_MOUSEMOVE:
      if (pressed_ >= 0) {
        const bool inside = ButtonRect(pressed_).Contains(POINT{PointX(lParam), PointY(lParam)});
        if (inside != pressedInside_) {
          pressedInside_ = inside;
          InvalidateAll();
        }
      }
      return 0;
    case WM_LBUTTONUP: {
      const int index = pressed_;
      pressed_ = -1;
      if (w.Capture() == window_) w.ReleaseCapture();
      if (index < 0 || size_t(index) >= buttons_.size()) return 0;
      InvalidateAll();
      if (!ButtonRect(index).Contains(POINT{PointX(lParam), PointY(lParam)})) return 0;
      TBBUTTON& b = buttons_[size_t(index)].data;
      if (b.fsStyle & BTNS_CHECK) b.fsState ^= TBSTATE_CHECKED;
      const WindowHandle parent = w.Parent(window_);
      if (parent) w.Send(parent, WM_COMMAND, MakeWParam(uint32_t(b.idCommand), 0), intptr_t(window_));
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (WindowHandle(lParam) != window_ && pressed_ >= 0) {
        pressed_ = -1;
        InvalidateAll();
      }
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
  }
  return Default(message, wParam, lParam);
}

void ToolbarControl::Paint() {
  WindowSystem& w = Windows();
  Graphics& g = Draw();
  PAINTSTRUCT ps;
  const ObjectHandle dc = w.BeginPaint(window_, ps);
  if (!dc) return;
  const RECT client = w.ClientRect(window_);
  g.FillRect(dc, client, g.GetSysColorBrush(COLOR_BTNFACE));
  g.SelectObject(dc, FontOrDefault());
  g.SetBkMode(dc, TRANSPARENT);
  int32_t image = 0;
  int32_t imageHeight = 0;
  if (images_) g.ImageListIconSize(images_, &image, &imageHeight);
  const bool list = (Style() & TBSTYLE_LIST) != 0;
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const Button& b = buttons_[i];
    const RECT r = ButtonRect(int(i));
    if (r.Empty()) continue;
    if (IsSeparator(b.data)) {
      const int32_t x = (r.left + r.right) / 2;
      RECT line{x - 1, r.top + 2, x, r.bottom - 2};
      g.FillRect(dc, line, g.GetSysColorBrush(COLOR_BTNSHADOW));
      continue;
    }
    const bool down = (int(i) == pressed_ && pressedInside_) || (b.data.fsState & TBSTATE_CHECKED);
    if (down) {
      RECT edge = r;
      g.DrawEdge(dc, edge, BDR_SUNKENOUTER, BF_RECT);
    }
    const int32_t shift = down ? 1 : 0;
    const bool enabled = (b.data.fsState & TBSTATE_ENABLED) != 0;
    if (images_ && b.data.iBitmap >= 0) {
      const int32_t x = list ? r.left + 4 : r.left + (r.Width() - image) / 2;
      g.ImageListDraw(images_, b.data.iBitmap, dc, x + shift, r.top + 4 + shift, 0);
    }
    if (!b.text.empty()) {
      RECT text = list ? RECT{r.left + 4 + image + 4, r.top, r.right - 2, r.bottom}
                       : RECT{r.left + 2, r.top + 4 + image + 2, r.right - 2, r.bottom - 2};
      text = Offset(text, shift, shift);
      g.SetTextColor(dc, w.SystemColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
      g.DrawText(dc, b.text, text,
                 DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | (list ? DT_VCENTER : DT_CENTER));
    }
  }
  w.EndPaint(window_, ps);
}

}  // namespace bh::platform
