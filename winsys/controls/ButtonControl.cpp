// Buttons: push buttons, check boxes, radio buttons, group boxes and
// owner-drawn buttons.
#include "winsys/controls/ControlClasses.h"

namespace bh::platform {

intptr_t ButtonControl::Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  intptr_t fontResult = 0;
  if (HandleFont(message, wParam, lParam, fontResult)) return fontResult;
  WindowSystem& w = Windows();
  const uint32_t kind = Kind();
  switch (message) {
    case WM_GETDLGCODE:
      if (kind == BS_GROUPBOX) return DLGC_STATIC;
      if (IsRadio()) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (kind == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (kind == BS_PUSHBUTTON || kind == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      return DLGC_BUTTON;
    case WM_NCHITTEST:
      // A group box lets the mouse through to what lies under it.
      if (kind == BS_GROUPBOX) return HTTRANSPARENT;
      return Default(message, wParam, lParam);
    case BM_GETCHECK:
      return intptr_t(check_);
    case BM_SETCHECK: {
      uintptr_t value = wParam;
      if (kind == BS_3STATE || kind == BS_AUTO3STATE) {
        value = std::min<uintptr_t>(value, BST_INDETERMINATE);
      } else {
        value = value == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
      }
      if (value != check_ && (IsCheck() || IsRadio())) {
        check_ = value;
        InvalidateAll();
      }
      // A radio that gets checked becomes the group's tab stop.
      if (IsRadio() && kind == BS_AUTORADIOBUTTON) {
        const uint32_t style = Style();
        const uint32_t wanted = check_ ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP);
        if (wanted != style && !(style & WS_GROUP)) w.SetLong(window_, GWL_STYLE, intptr_t(wanted));
      }
      return 0;
    }
    case BM_GETSTATE:
      return intptr_t(check_ | (pushed_ ? BST_PUSHED : 0) | (focused_ ? BST_FOCUS : 0));
    case BM_SETSTATE: {
      const bool pushed = wParam != 0;
      if (pushed != pushed_) {
        pushed_ = pushed;
        InvalidateAll();
      }
      return 0;
    }
    case BM_CLICK:
      w.Send(window_, WM_LBUTTONDOWN, MK_LBUTTON, 0);
      if (!w.IsWindow(window_)) return 0;
      w.Send(window_, WM_LBUTTONUP, 0, 0);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (IsRadio() || kind == BS_OWNERDRAW) {
        Notify(BN_DBLCLK);
        return 0;
      }
      [[fallthrough]];
    case WM_LBUTTONDOWN:
      if (kind == BS_GROUPBOX) return 0;
      w.SetCapture(window_);
      mouseDown_ = true;
      w.SetFocus(window_);
      if (!w.IsWindow(window_)) return 0;
      w.Send(window_, BM_SETSTATE, 1, 0);
      return 0;
    case WM_MOUSEMOVE:
      if (mouseDown_ && w.Capture() == window_) {
        const bool inside = w.ClientRect(window_).Contains(POINT{PointX(lParam), PointY(lParam)});
        if (inside != pushed_) w.Send(window_, BM_SETSTATE, inside ? 1 : 0, 0);
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!mouseDown_) return 0;
      mouseDown_ = false;
      const bool inside = w.ClientRect(window_).Contains(POINT{PointX(lParam), PointY(lParam)});
      const bool wasPushed = pushed_;
      w.Send(window_, BM_SETSTATE, 0, 0);
      if (!w.IsWindow(window_)) return 0;
      if (w.Capture() == window_) w.ReleaseCapture();
      if (inside && wasPushed && w.IsWindow(window_)) Click();
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (mouseDown_ && WindowHandle(lParam) != window_) {
        mouseDown_ = false;
        if (pushed_) w.Send(window_, BM_SETSTATE, 0, 0);
      }
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_SPACE && kind != BS_GROUPBOX) {
        if (!(lParam & (1 << 30)) && !mouseDown_) {
          spaceDown_ = true;
          w.Send(window_, BM_SETSTATE, 1, 0);
        }
        return 0;
      }
      return Default(message, wParam, lParam);
    case WM_KEYUP:
      if (wParam == VK_SPACE && spaceDown_) {
        spaceDown_ = false;
        const bool wasPushed = pushed_;
        w.Send(window_, BM_SETSTATE, 0, 0);
        if (wasPushed && w.IsWindow(window_)) Click();
        return 0;
      }
      return Default(message, wParam, lParam);
    case WM_SETFOCUS:
      focused_ = true;
      InvalidateAll();
      if (Style() & BS_NOTIFY) Notify(BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      focused_ = false;
      if (spaceDown_) {
        spaceDown_ = false;
        w.Send(window_, BM_SETSTATE, 0, 0);
      }
      InvalidateAll();
      if (w.IsWindow(window_) && (Style() & BS_NOTIFY)) Notify(BN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
    case WM_SETTEXT: {
      const intptr_t result = Default(message, wParam, lParam);
      InvalidateAll();
      return result;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
  }
  return Default(message, wParam, lParam);
}

void ButtonControl::Click() {
  WindowSystem& w = Windows();
  switch (Kind()) {
    case BS_AUTOCHECKBOX:
      w.Send(window_, BM_SETCHECK, check_ ? BST_UNCHECKED : BST_CHECKED, 0);
      break;
    case BS_AUTO3STATE:
      w.Send(window_, BM_SETCHECK, (check_ + 1) % 3, 0);
      break;
    case BS_AUTORADIOBUTTON:
      w.Send(window_, BM_SETCHECK, BST_CHECKED, 0);
      UncheckGroupSiblings();
      break;
  }
  if (w.IsWindow(window_)) Notify(BN_CLICKED);
}

void ButtonControl::UncheckGroupSiblings() {
  // The group is the run of siblings from the last WS_GROUP at or before
  // this button up to the next WS_GROUP.
  WindowSystem& w = Windows();
  const std::vector<WindowHandle> siblings = w.Children(w.Parent(window_));
  size_t self = 0;
  while (self < siblings.size() && siblings[self] != window_) ++self;
  if (self == siblings.size()) return;
  size_t first = self;
  while (first > 0 && !(w.GetLong(siblings[first], GWL_STYLE) & WS_GROUP)) --first;
  for (size_t i = first; i < siblings.size(); ++i) {
    const WindowHandle other = siblings[i];
    const auto style = uint32_t(w.GetLong(other, GWL_STYLE));
    if (i > first && (style & WS_GROUP)) break;
    if (other == window_ || (style & BS_TYPEMASK) != BS_AUTORADIOBUTTON) continue;
    if (w.ClassName(other) != u"Button") continue;
    if (w.Send(other, BM_GETCHECK, 0, 0) != BST_UNCHECKED) w.Send(other, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

void ButtonControl::PaintOwnerDrawn(ObjectHandle dc, const RECT& client) {
  WindowSystem& w = Windows();
  DRAWITEMSTRUCT item;
  item.CtlType = ODT_BUTTON;
  item.CtlID = uint32_t(w.GetLong(window_, GWLP_ID));
  item.itemAction = ODA_DRAWENTIRE;
  item.itemState = (pushed_ ? ODS_SELECTED : 0) | (focused_ ? ODS_FOCUS : 0) |
                   (w.IsEnabled(window_) ? 0 : ODS_DISABLED);
  item.hwndItem = window_;
  item.hDC = dc;
  item.rcItem = client;
  if (const WindowHandle parent = w.Parent(window_)) {
    w.Send(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<intptr_t>(&item));
  }
}

void ButtonControl::Paint() {
  WindowSystem& w = Windows();
  Graphics& g = Draw();
  PAINTSTRUCT ps;
  const ObjectHandle dc = w.BeginPaint(window_, ps);
  if (!dc) return;
  const RECT client = w.ClientRect(window_);
  const uint32_t kind = Kind();
  const uint32_t style = Style();
  const bool enabled = w.IsEnabled(window_);
  if (kind == BS_OWNERDRAW) {
    PaintOwnerDrawn(dc, client);
    w.EndPaint(window_, ps);
    return;
  }
  const ObjectHandle background = ParentBrush(WM_CTLCOLORBTN, dc);
  g.FillRect(dc, client, background);
  g.SelectObject(dc, FontOrDefault());
  g.SetBkMode(dc, TRANSPARENT);
  g.SetTextColor(dc, w.SystemColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  const std::u16string text = w.Text(window_);
  TEXTMETRICW tm;
  g.GetTextMetrics(dc, tm);
  const uint32_t lines = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;

  if (kind == BS_GROUPBOX) {
    // An etched frame whose top runs through the middle of the caption.
    RECT frame = client;
    frame.top += tm.tmHeight / 2;
    g.DrawEdge(dc, frame, EDGE_ETCHED, BF_RECT);
    if (!text.empty()) {
      RECT caption{client.left + 8, client.top, client.right - 8, client.top + tm.tmHeight};
      RECT measure = caption;
      g.DrawText(dc, text, measure, DT_SINGLELINE | DT_CALCRECT);
      RECT behind{caption.left - 2, caption.top, std::min(caption.right, measure.right + 2), caption.bottom};
      g.FillRect(dc, behind, background);
      g.DrawText(dc, text, caption, DT_SINGLELINE | DT_LEFT | DT_TOP);
    }
    w.EndPaint(window_, ps);
    return;
  }

  if (IsCheck() || IsRadio()) {
    const int32_t box = 13;
    RECT mark{client.left, client.top + (client.Height() - box) / 2, 0, 0};
    mark.right = mark.left + box;
    mark.bottom = mark.top + box;
    uint32_t state = IsRadio() ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
    if (check_ == BST_CHECKED) state |= DFCS_CHECKED;
    if (check_ == BST_INDETERMINATE) state |= DFCS_BUTTON3STATE | DFCS_CHECKED;
    if (pushed_) state |= DFCS_PUSHED;
    if (!enabled) state |= DFCS_INACTIVE;
    g.DrawFrameControl(dc, mark, DFC_BUTTON, state);
    RECT label{client.left + box + 4, client.top, client.right, client.bottom};
    RECT measure = label;
    g.DrawText(dc, text, measure, lines | DT_CALCRECT);
    const int32_t height = measure.bottom - measure.top;
    label.top = client.top + (client.Height() - height) / 2;
    label.bottom = label.top + height;
    g.DrawText(dc, text, label, lines | DT_LEFT);
    if (focused_ && !text.empty()) {
      RECT focus{label.left - 1, label.top - 1, std::min(client.right, measure.right + 1), label.bottom + 1};
      g.DrawFocusRect(dc, focus);
    }
    w.EndPaint(window_, ps);
    return;
  }

  // Push buttons.
  RECT face = client;
  g.DrawFrameControl(dc, face, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed_ ? DFCS_PUSHED : 0));
  if (kind == BS_DEFPUSHBUTTON) g.FrameRect(dc, client, g.GetSysColorBrush(COLOR_WINDOWFRAME));
  RECT label{client.left + 4, client.top + 3, client.right - 4, client.bottom - 3};
  if (pushed_) label = Offset(label, 1, 1);
  RECT measure = label;
  g.DrawText(dc, text, measure, lines | DT_CENTER | DT_CALCRECT);
  const int32_t height = measure.bottom - measure.top;
  RECT centred = label;
  centred.top = label.top + (label.Height() - height) / 2;
  centred.bottom = centred.top + height;
  g.DrawText(dc, text, centred, lines | DT_CENTER);
  if (focused_) {
    const RECT focus{client.left + 3, client.top + 3, client.right - 3, client.bottom - 3};
    g.DrawFocusRect(dc, focus);
  }
  w.EndPaint(window_, ps);
}

}  // namespace bh::platform
