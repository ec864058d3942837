// The scroll bars of a window: their ranges and positions, showing and
// hiding them with the client area, drawing them in the frame, and the
// mouse on them, which becomes WM_VSCROLL / WM_HSCROLL to the window itself.
#include <algorithm>

#include "winsys/window/WindowData.h"

namespace bh::platform {
namespace {

constexpr int32_t kBarWidth = 17;
constexpr int32_t kMinThumb = 8;
// A timer id of the window system's own, far from the ids programs use.
constexpr uintptr_t kScrollRepeatTimer = 0x5C801BA5u;
constexpr uint32_t kScrollFirstRepeatMs = 400;
constexpr uint32_t kScrollRepeatMs = 100;

using Bar = ScrollBarState;

// The highest position: nMax - (nPage - 1) for a page, nMax without one.
int32_t LastScrollPos(const Bar& b) {
  const int64_t last = int64_t(b.max) - std::max<int64_t>(int64_t(b.page) - 1, 0);
  return int32_t(std::max<int64_t>(b.min, last));
}

bool RangeFitsPage(const Bar& b) { return int64_t(b.max) - b.min < std::max<int64_t>(b.page, 1); }

// The parts of a bar along its length: arrows, track and thumb.
struct BarParts {
  int32_t length = 0;
  int32_t arrow = 0;
  int32_t thumbStart = 0;
  int32_t thumbEnd = 0;
  bool thumb = false;
};

BarParts PartsOf(const Bar& b, int32_t length, int32_t pos) {
  BarParts p;
  p.length = length;
  p.arrow = std::min(kBarWidth, length / 2);
  const int32_t track = length - 2 * p.arrow;
  const int64_t usable = int64_t(LastScrollPos(b)) - b.min;
  if (b.disabled || usable <= 0 || track < kMinThumb) return p;
  const int64_t span = int64_t(b.max) - b.min + 1;
  int32_t thumb = b.page ? int32_t(std::max<int64_t>(kMinThumb, int64_t(track) * b.page / span)) : kBarWidth;
  thumb = std::min(thumb, track);
  p.thumb = true;
  p.thumbStart = p.arrow + int32_t((int64_t(pos) - b.min) * (track - thumb) / usable);
  p.thumbEnd = p.thumbStart + thumb;
  return p;
}

}  // namespace

RECT WindowSystem::BarRect(const WindowData& d, int bar) const {
  const RECT c = d.ClientArea();
  const int32_t left = d.insets.left;
  const int32_t top = d.insets.top;
  if (bar == SB_VERT) {
    if (!(d.style & WS_VSCROLL)) return RECT{};
    return RECT{left + c.right, top, left + c.right + kBarWidth, top + c.bottom};
  }
  if (!(d.style & WS_HSCROLL)) return RECT{};
  return RECT{left, top + c.bottom, left + c.right, top + c.bottom + kBarWidth};
}

RECT WindowSystem::ScrollBarRect(WindowHandle window, int bar) const {
  WindowData* d = FindAlive(window);
  return d && (bar == SB_HORZ || bar == SB_VERT) ? BarRect(*d, bar) : RECT{};
}

int32_t WindowSystem::SetScrollInfo(WindowHandle window, int bar, const SCROLLINFO& info, bool redraw) {
  CheckThread();
  WindowData* d = FindAlive(window);
  if (!d || (bar != SB_HORZ && bar != SB_VERT)) return 0;
  Bar& b = d->bars[bar];
  if (info.fMask & SIF_RANGE) {
    b.min = info.nMin;
    b.max = std::max(info.nMin, info.nMax);
  }
  if (info.fMask & SIF_PAGE) b.page = info.nPage;
  if (info.fMask & (SIF_RANGE | SIF_PAGE)) {
    b.page = uint32_t(std::min<int64_t>(b.page, int64_t(b.max) - b.min + 1));
  }
  if (info.fMask & SIF_POS) b.pos = info.nPos;
  b.pos = std::clamp(b.pos, b.min, LastScrollPos(b));
  if (scrollTrack_.window != window || scrollTrack_.bar != bar || scrollTrack_.code != SB_THUMBTRACK) {
    b.trackPos = b.pos;
  }
  const int32_t pos = b.pos;
  if (info.fMask & (SIF_RANGE | SIF_PAGE)) {
    // A range that fits hides the bar, or under SIF_DISABLENOSCROLL leaves
    // it as it is (shown or hidden) and disables it; one that does not fit
    // shows and enables it.
    const bool fits = RangeFitsPage(b);
    const bool keep = fits && (info.fMask & SIF_DISABLENOSCROLL);
    b.disabled = keep;
    const uint32_t bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    const bool shown = (d->style & bit) != 0;
    if (!keep && shown == fits) {
      ShowScrollBar(window, bar, !fits);
      d = FindAlive(window);
    }
  }
  if (d && redraw && d->Visible()) {
    d->frameDirty = true;
    RefreshDirty(*d);
  }
  return pos;
}

bool WindowSystem::GetScrollInfo(WindowHandle window, int bar, SCROLLINFO& info) const {
  WindowData* d = FindAlive(window);
  if (!d || (bar != SB_HORZ && bar != SB_VERT)) return false;
  const Bar& b = d->bars[bar];
  if (info.fMask & SIF_RANGE) {
    info.nMin = b.min;
    info.nMax = b.max;
  }
  if (info.fMask & SIF_PAGE) info.nPage = b.page;
  if (info.fMask & SIF_POS) info.nPos = b.pos;
  if (info.fMask & SIF_TRACKPOS) info.nTrackPos = b.trackPos;
  return true;
}

int32_t WindowSystem::SetScrollPos(WindowHandle window, int bar, int32_t pos, bool redraw) {
  WindowData* d = FindAlive(window);
  if (!d || (bar != SB_HORZ && bar != SB_VERT)) return 0;
  const int32_t old = d->bars[bar].pos;
  SCROLLINFO info;
  info.fMask = SIF_POS;
  info.nPos = pos;
  SetScrollInfo(window, bar, info, redraw);
  return old;
}

int32_t WindowSystem::GetScrollPos(WindowHandle window, int bar) const {
  WindowData* d = FindAlive(window);
  return d && (bar == SB_HORZ || bar == SB_VERT) ? d->bars[bar].pos : 0;
}

bool WindowSystem::ShowScrollBar(WindowHandle window, int bar, bool show) {
  CheckThread();
  WindowData* d = FindAlive(window);
  if (!d) return false;
  uint32_t bits = 0;
  if (bar == SB_HORZ || bar == SB_BOTH) bits |= WS_HSCROLL;
  if (bar == SB_VERT || bar == SB_BOTH) bits |= WS_VSCROLL;
  if (!bits) return false;
  const uint32_t style = show ? (d->style | bits) : (d->style & ~bits);
  if (style == d->style) return true;
  d->style = style;
  return SetPosition(window, 0, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void WindowSystem::DrawScrollBars(WindowData& data, const std::function<void(const RECT&, int)>& fill,
                                  POINT origin) {
  for (int bar : {SB_VERT, SB_HORZ}) {
    const RECT r = BarRect(data, bar);
    if (r.Empty()) continue;
    const RECT box = Offset(r, origin.x, origin.y);
    const bool vertical = bar == SB_VERT;
    const Bar& b = data.bars[bar];
    const bool tracking = scrollTrack_.window == data.handle && scrollTrack_.bar == bar;
    const BarParts parts = PartsOf(b, vertical ? r.Height() : r.Width(), tracking ? b.trackPos : b.pos);
    fill(box, COLOR_SCROLLBAR);
    // A raised button: light top and left, shadow bottom and right.
    auto button = [&](int32_t from, int32_t to) {
      const RECT piece = vertical ? RECT{box.left, box.top + from, box.right, box.top + to}
                                  : RECT{box.left + from, box.top, box.left + to, box.bottom};
      if (piece.Empty()) return piece;
      fill(piece, COLOR_BTNFACE);
      fill(RECT{piece.left, piece.top, piece.right, piece.top + 1}, COLOR_BTNHIGHLIGHT);
      fill(RECT{piece.left, piece.top, piece.left + 1, piece.bottom}, COLOR_BTNHIGHLIGHT);
      fill(RECT{piece.left, piece.bottom - 1, piece.right, piece.bottom}, COLOR_BTNSHADOW);
      fill(RECT{piece.right - 1, piece.top, piece.right, piece.bottom}, COLOR_BTNSHADOW);
      return piece;
    };
    // Arrows: small triangles pointing away from the track.
    const int glyph = b.disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT;
    auto arrow = [&](const RECT& piece, bool towardsStart) {
      const int32_t cx = (piece.left + piece.right) / 2;
      const int32_t cy = (piece.top + piece.bottom) / 2;
      for (int32_t i = 0; i < 4; ++i) {
        const int32_t step = towardsStart ? i - 2 : 1 - i;
        if (vertical) fill(RECT{cx - i, cy + step, cx + i + 1, cy + step + 1}, glyph);
        else fill(RECT{cx + step, cy - i, cx + step + 1, cy + i + 1}, glyph);
      }
    };
    arrow(button(0, parts.arrow), true);
    arrow(button(parts.length - parts.arrow, parts.length), false);
    if (parts.thumb) button(parts.thumbStart, parts.thumbEnd);
  }
  // The corner between two bars.
  if ((data.style & WS_VSCROLL) && (data.style & WS_HSCROLL)) {
    const RECT v = BarRect(data, SB_VERT);
    const RECT h = BarRect(data, SB_HORZ);
    fill(Offset(RECT{v.left, h.top, v.right, h.bottom}, origin.x, origin.y), COLOR_BTNFACE);
  }
}

void WindowSystem::SendScroll(WindowHandle window, int bar, uint16_t code, int32_t pos) {
  Send(window, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MakeWParam(code, uint32_t(pos)), 0);
}

bool WindowSystem::ScrollBarPointer(WindowHandle target, uint32_t message, POINT screen) {
  WindowData* d = FindAlive(target);
  if (!d) return false;
  const RECT window = ScreenRectOf(*d);
  const POINT at{screen.x - window.left, screen.y - window.top};
  ScrollTrack& t = scrollTrack_;
  // A tracked window that died or lost the capture ends the tracking.
  if (t.window && (capture_ != t.window || !FindAlive(t.window))) t = ScrollTrack{};
  if (t.window) {
    if (t.window != target) return false;
    if (message != WM_MOUSEMOVE && message != WM_LBUTTONUP) return true;
    t.pointer = at;
    Bar& b = d->bars[t.bar];
    if (t.code == SB_THUMBTRACK && message == WM_MOUSEMOVE) {
      const RECT r = BarRect(*d, t.bar);
      const bool vertical = t.bar == SB_VERT;
      const BarParts parts = PartsOf(b, vertical ? r.Height() : r.Width(), b.pos);
      const int32_t track = parts.length - 2 * parts.arrow - (parts.thumbEnd - parts.thumbStart);
      const int32_t along = (vertical ? at.y - r.top : at.x - r.left) - t.grab - parts.arrow;
      const int64_t usable = int64_t(LastScrollPos(b)) - b.min;
      const int64_t pos = track > 0 ? b.min + (int64_t(along) * usable + track / 2) / track : b.min;
      const auto next = int32_t(std::clamp<int64_t>(pos, b.min, LastScrollPos(b)));
      if (next != b.trackPos) {
        b.trackPos = next;
        d->frameDirty = true;
        RefreshDirty(*d);
        SendScroll(target, t.bar, SB_THUMBTRACK, next);
      }
      return true;
    }
    if (message == WM_LBUTTONUP) {
      const ScrollTrack ended = t;
      t = ScrollTrack{};
      KillTimer(target, kScrollRepeatTimer);
      if (capture_ == target && !ended.keepCapture) ReleaseCapture();
      if (ended.code == SB_THUMBTRACK) {
        SendScroll(target, ended.bar, SB_THUMBPOSITION, b.trackPos);
        if (!(d = FindAlive(target))) return true;
        d->frameDirty = true;
        RefreshDirty(*d);
      }
      SendScroll(target, ended.bar, SB_ENDSCROLL, 0);
    }
    return true;
  }
  if (message != WM_LBUTTONDOWN && message != WM_LBUTTONDBLCLK) {
    // Moves over a bar are not the client's.
    return (!capture_ || capture_ == target) && message == WM_MOUSEMOVE && !ClientScreenRect(*d).Contains(screen) &&
           (BarRect(*d, SB_VERT).Contains(at) || BarRect(*d, SB_HORZ).Contains(at));
  }
  // A window holding the mouse (an open drop-down list) still has working
  // bars; another window's capture takes the press.
  if (capture_ && capture_ != target) return false;
  for (int bar : {SB_VERT, SB_HORZ}) {
    const RECT r = BarRect(*d, bar);
    if (!r.Contains(at)) continue;
    Bar& b = d->bars[bar];
    if (b.disabled) return true;
    const bool vertical = bar == SB_VERT;
    const BarParts parts = PartsOf(b, vertical ? r.Height() : r.Width(), b.pos);
    const int32_t along = vertical ? at.y - r.top : at.x - r.left;
    uint16_t code = SB_PAGEDOWN;
    if (along < parts.arrow) code = SB_LINEUP;
    else if (along >= parts.length - parts.arrow) code = SB_LINEDOWN;
    else if (!parts.thumb) return true;
    else if (along < parts.thumbStart) code = SB_PAGEUP;
    else if (along < parts.thumbEnd) code = SB_THUMBTRACK;
    t = ScrollTrack{target, bar, code, along - parts.thumbStart, at, capture_ == target};
    SetCapture(target);
    if (code == SB_THUMBTRACK) {
      b.trackPos = b.pos;
      return true;
    }
    SetTimer(target, kScrollRepeatTimer, kScrollFirstRepeatMs);
    SendScroll(target, bar, code, 0);
    return true;
  }
  return false;
}

void WindowSystem::ScrollBarRepeat(WindowHandle window) {
  ScrollTrack& t = scrollTrack_;
  WindowData* d = FindAlive(t.window);
  // A tracking that ended without its button release (the capture went
  // elsewhere) stops its timer here.
  if (!d || t.window != window || capture_ != window) {
    KillTimer(window, kScrollRepeatTimer);
    if (t.window == window) t = ScrollTrack{};
    return;
  }
  SetTimer(t.window, kScrollRepeatTimer, kScrollRepeatMs);
  const RECT r = BarRect(*d, t.bar);
  if (!r.Contains(t.pointer)) return;
  if (t.code == SB_PAGEUP || t.code == SB_PAGEDOWN) {
    // Paging stops once the thumb reaches the pointer.
    const Bar& b = d->bars[t.bar];
    const bool vertical = t.bar == SB_VERT;
    const BarParts parts = PartsOf(b, vertical ? r.Height() : r.Width(), b.pos);
    const int32_t along = vertical ? t.pointer.y - r.top : t.pointer.x - r.left;
    if (t.code == SB_PAGEUP ? along >= parts.thumbStart : along < parts.thumbEnd) return;
  }
  SendScroll(t.window, t.bar, t.code, 0);
}

bool WindowSystem::IsScrollRepeat(const Message& message) const {
  return message.id == WM_TIMER && message.wParam == kScrollRepeatTimer;
}

}  // namespace bh::platform
