// Trackbars: a thumb on a channel, moved by keys, the wheel, clicks on the
// channel and drags. The position changes first and the parent hears of it
// after, so a parent that reads the position while the trackbar handles a
// message still sees the old one.
#include "winsys/controls/ControlClasses.h"

namespace bh::platform {
namespace {

constexpr int32_t kThumbLong = 21;  // across the channel
constexpr int32_t kThumbShort = 11; // along the channel
constexpr int32_t kChannelInset = kThumbShort / 2 + 2;

}  // namespace

intptr_t TrackbarControl::Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowSystem& w = Windows();
  switch (message) {
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case TBM_GETPOS:
      return pos_;
    case TBM_GETRANGEMIN:
      return min_;
    case TBM_GETRANGEMAX:
      return max_;
    case TBM_SETPOS:
      pos_ = std::clamp(int32_t(lParam), min_, std::max(min_, max_));
      if (wParam) InvalidateAll();
      return 0;
    case TBM_SETRANGE:
      min_ = int16_t(LoWord(uintptr_t(lParam)));
      max_ = int16_t(HiWord(uintptr_t(lParam)));
      pos_ = std::clamp(pos_, min_, std::max(min_, max_));
      if (wParam) InvalidateAll();
      return 0;
    case TBM_SETRANGEMIN:
      min_ = int32_t(lParam);
      pos_ = std::clamp(pos_, min_, std::max(min_, max_));
      if (wParam) InvalidateAll();
      return 0;
    case TBM_SETRANGEMAX:
      max_ = int32_t(lParam);
      pos_ = std::clamp(pos_, min_, std::max(min_, max_));
      if (wParam) InvalidateAll();
      return 0;
    case TBM_SETPAGESIZE: {
      const int32_t old = page_;
      page_ = int32_t(lParam);
      return old;
    }
    case TBM_GETPAGESIZE:
      return page_;
    case TBM_SETLINESIZE: {
      const int32_t old = line_;
      line_ = int32_t(lParam);
      return old;
    }
    case TBM_GETLINESIZE:
      return line_;
    case TBM_SETTICFREQ:
      ticFrequency_ = std::max<int32_t>(1, int32_t(wParam));
      InvalidateAll();
      return 0;
    case TBM_GETTHUMBRECT:
      if (lParam) *reinterpret_cast<RECT*>(lParam) = ThumbRect();
      return 0;
    case TBM_GETCHANNELRECT:
      if (lParam) *reinterpret_cast<RECT*>(lParam) = ChannelRect();
      return 0;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_LEFT:
        case VK_UP: MoveBy(pos_ - line_, TB_LINEUP); return 0;
        case VK_RIGHT:
        case VK_DOWN: MoveBy(pos_ + line_, TB_LINEDOWN); return 0;
        case VK_PRIOR: MoveBy(pos_ - page_, TB_PAGEUP); return 0;
        case VK_NEXT: MoveBy(pos_ + page_, TB_PAGEDOWN); return 0;
        case VK_HOME: MoveBy(min_, TB_TOP); return 0;
        case VK_END: MoveBy(max_, TB_BOTTOM); return 0;
      }
      return Default(message, wParam, lParam);
    case WM_KEYUP:
      switch (wParam) {
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_HOME:
        case VK_END: Scroll(TB_ENDTRACK, pos_); return 0;
      }
      return Default(message, wParam, lParam);
    case WM_MOUSEWHEEL: {
      // A notch forward moves a line towards the minimum.
      const int32_t notches = int16_t(HiWord(wParam)) / WHEEL_DELTA;
      if (notches == 0) return 0;
      MoveBy(pos_ - notches * line_, notches > 0 ? TB_LINEUP : TB_LINEDOWN);
      if (w.IsWindow(window_)) Scroll(TB_ENDTRACK, pos_);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      w.SetFocus(window_);
      if (!w.IsWindow(window_)) return 0;
      const POINT p{PointX(lParam), PointY(lParam)};
      const RECT thumb = ThumbRect();
      if (thumb.Contains(p)) {
        dragging_ = true;
        grabOffset_ = Vertical() ? p.y - (thumb.top + thumb.bottom) / 2 : p.x - (thumb.left + thumb.right) / 2;
        w.SetCapture(window_);
        InvalidateAll();
        return 0;
      }
      // A click beside the thumb pages towards the click.
      const bool before = Vertical() ? p.y < thumb.top : p.x < thumb.left;
      MoveBy(before ? pos_ - page_ : pos_ + page_, before ? TB_PAGEUP : TB_PAGEDOWN);
      if (w.IsWindow(window_)) Scroll(TB_ENDTRACK, pos_);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (dragging_) {
        POINT p{PointX(lParam), PointY(lParam)};
        (Vertical() ? p.y : p.x) -= grabOffset_;
        const int32_t next = PosFromPoint(p);
        if (next != pos_) {
          pos_ = next;
          InvalidateAll();
          Scroll(TB_THUMBTRACK, pos_);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (dragging_) {
        dragging_ = false;
        if (w.Capture() == window_) w.ReleaseCapture();
        InvalidateAll();
        Scroll(TB_THUMBPOSITION, pos_);
        if (!w.IsWindow(window_)) return 0;
        Scroll(TB_ENDTRACK, pos_);
        if (!w.IsWindow(window_)) return 0;
        NotifyCode(NM_RELEASEDCAPTURE);
      }
      return 0;
    case WM_CAPTURECHANGED:
      if (dragging_ && WindowHandle(lParam) != window_) {
        dragging_ = false;
        InvalidateAll();
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SIZE:
      InvalidateAll();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
  }
  return Default(message, wParam, lParam);
}

RECT TrackbarControl::ChannelRect() const {
  const RECT client = Windows().ClientRect(window_);
  if (Vertical()) {
    const int32_t x = (client.Width() - 4) / 2;
    return RECT{x, kChannelInset, x + 4, std::max(kChannelInset, client.bottom - kChannelInset)};
  }
  const int32_t y = (client.Height() - 4) / 2;
  return RECT{kChannelInset, y, std::max(kChannelInset, client.right - kChannelInset), y + 4};
}

RECT TrackbarControl::ThumbRect() const {
  const RECT channel = ChannelRect();
  const int64_t span = int64_t(max_) - int64_t(min_);
  if (Vertical()) {
    const int32_t length = channel.Height();
    const auto offset = int32_t(span > 0 ? (int64_t(pos_) - min_) * length / span : 0);
    const int32_t cy = channel.top + offset;
    const int32_t cx = (channel.left + channel.right) / 2;
    return RECT{cx - kThumbLong / 2, cy - kThumbShort / 2, cx - kThumbLong / 2 + kThumbLong,
                cy - kThumbShort / 2 + kThumbShort};
  }
  const int32_t length = channel.Width();
  const auto offset = int32_t(span > 0 ? (int64_t(pos_) - min_) * length / span : 0);
  const int32_t cx = channel.left + offset;
  const int32_t cy = (channel.top + channel.bottom) / 2;
  return RECT{cx - kThumbShort / 2, cy - kThumbLong / 2, cx - kThumbShort / 2 + kThumbShort,
              cy - kThumbLong / 2 + kThumbLong};
}

int32_t TrackbarControl::PosFromPoint(POINT p) const {
  const RECT channel = ChannelRect();
  const int64_t span = int64_t(max_) - int64_t(min_);
  const int32_t length = Vertical() ? channel.Height() : channel.Width();
  if (span <= 0 || length <= 0) return min_;
  const int32_t along = Vertical() ? p.y - channel.top : p.x - channel.left;
  const int64_t pos = min_ + (int64_t(along) * span + length / 2) / length;
  return int32_t(std::clamp<int64_t>(pos, min_, max_));
}

void TrackbarControl::MoveBy(int32_t pos, uint16_t code) {
  const int32_t next = std::clamp(pos, min_, std::max(min_, max_));
  if (next != pos_) {
    pos_ = next;
    InvalidateAll();
  }
  Scroll(code, pos_);
}

void TrackbarControl::Scroll(uint16_t code, int32_t pos) {
  WindowSystem& w = Windows();
  const WindowHandle parent = w.Parent(window_);
  if (!parent) return;
  // Only the thumb codes carry the position.
  const uint32_t high = (code == TB_THUMBPOSITION || code == TB_THUMBTRACK) ? uint32_t(pos) : 0;
  w.Send(parent, Vertical() ? WM_VSCROLL : WM_HSCROLL, MakeWParam(code, high), intptr_t(window_));
}

void TrackbarControl::NotifyCode(uint32_t code) {
  NMHDR header;
  header.code = code;
  NotifyParent(header);
}

void TrackbarControl::Paint() {
  WindowSystem& w = Windows();
  Graphics& g = Draw();
  PAINTSTRUCT ps;
  const ObjectHandle dc = w.BeginPaint(window_, ps);
  if (!dc) return;
  const RECT client = w.ClientRect(window_);
  NMCUSTOMDRAW draw;
  draw.hdr.code = NM_CUSTOMDRAW;
  draw.dwDrawStage = CDDS_PREPAINT;
  draw.hdc = dc;
  draw.rc = client;
  NotifyParent(draw.hdr);
  if (!w.IsWindow(window_)) return;
  g.FillRect(dc, client, ParentBrush(WM_CTLCOLORSTATIC, dc));
  RECT channel = ChannelRect();
  g.DrawEdge(dc, channel, EDGE_SUNKEN, BF_RECT);
  if (!(Style() & TBS_NOTICKS) && max_ > min_) {
    g.SelectObject(dc, g.GetStockObject(DC_PEN));
    g.SetDCPenColor(dc, w.SystemColor(COLOR_BTNTEXT));
    const int64_t span = int64_t(max_) - min_;
    const int32_t step = std::max<int32_t>(ticFrequency_, int32_t(span / 50) + 1);
    for (int64_t v = min_; v <= max_; v += step) {
      if (Vertical()) {
        const auto y = int32_t(channel.top + (v - min_) * channel.Height() / span);
        g.MoveTo(dc, client.right - 6, y, nullptr);
        g.LineTo(dc, client.right - 2, y);
      } else {
        const auto x = int32_t(channel.left + (v - min_) * channel.Width() / span);
        g.MoveTo(dc, x, client.bottom - 6, nullptr);
        g.LineTo(dc, x, client.bottom - 2);
      }
    }
  }
  RECT thumb = ThumbRect();
  g.DrawFrameControl(dc, thumb, DFC_BUTTON, DFCS_BUTTONPUSH | (dragging_ ? DFCS_PUSHED : 0));
  if (w.Focus() == window_) {
    RECT focus = client;
    focus.left += 1;
    focus.top += 1;
    focus.right -= 1;
    focus.bottom -= 1;
    g.DrawFocusRect(dc, focus);
  }
  w.EndPaint(window_, ps);
}

}  // namespace bh::platform
