// Statics: text labels drawn on the parent's static colour. Without
// SS_NOTIFY they let the mouse through.
#include "winsys/controls/ControlClasses.h"

namespace bh::platform {

intptr_t StaticControl::Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  intptr_t fontResult = 0;
  if (HandleFont(message, wParam, lParam, fontResult)) return fontResult;
  switch (message) {
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_NCHITTEST:
      if (!(Style() & SS_NOTIFY)) return HTTRANSPARENT;
      return Default(message, wParam, lParam);
    case WM_LBUTTONDOWN:
      if (Style() & SS_NOTIFY) Notify(STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (Style() & SS_NOTIFY) Notify(STN_DBLCLK);
      return 0;
    case WM_SETTEXT:
    case WM_ENABLE: {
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

void StaticControl::Paint() {
  WindowSystem& w = Windows();
  Graphics& g = Draw();
  PAINTSTRUCT ps;
  const ObjectHandle dc = w.BeginPaint(window_, ps);
  if (!dc) return;
  RECT client = w.ClientRect(window_);
  g.FillRect(dc, client, ParentBrush(WM_CTLCOLORSTATIC, dc));
  const uint32_t style = Style();
  if (style & SS_SUNKEN) g.DrawEdge(dc, client, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  g.SelectObject(dc, FontOrDefault());
  g.SetBkMode(dc, TRANSPARENT);
  const bool enabled = w.IsEnabled(window_);
  g.SetTextColor(dc, w.SystemColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  uint32_t format = DT_WORDBREAK | DT_EXPANDTABS;
  const uint32_t kind = style & SS_TYPEMASK;
  if (kind == SS_CENTER) format |= DT_CENTER;
  if (kind == SS_RIGHT) format |= DT_RIGHT;
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
  g.DrawText(dc, w.Text(window_), client, format);
  w.EndPaint(window_, ps);
}

}  // namespace bh::platform
