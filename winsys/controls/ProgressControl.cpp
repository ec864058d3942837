// Progress bars: a range, a position kept inside it, and a bar filled in
// proportion.
#include "winsys/controls/ControlClasses.h"

namespace bh::platform {
namespace {

constexpr intptr_t kDefaultBarColor = intptr_t(0xFF000000);  // CLR_DEFAULT

}  // namespace

int32_t ProgressControl::SetPos(int64_t pos) {
  const int32_t old = pos_;
  const auto next = int32_t(std::clamp<int64_t>(pos, min_, std::max(min_, max_)));
  if (next != pos_) {
    pos_ = next;
    InvalidateAll();
  }
  return old;
}

intptr_t ProgressControl::Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  intptr_t result = 0;
  if (HandleFont(message, wParam, lParam, result)) return result;
  switch (message) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
      const intptr_t old = intptr_t(MakeLParam(min_, max_));
      if (message == PBM_SETRANGE) {
        min_ = uint16_t(LoWord(uintptr_t(lParam)));
        max_ = uint16_t(HiWord(uintptr_t(lParam)));
      } else {
        min_ = int32_t(intptr_t(wParam));
        max_ = int32_t(lParam);
      }
      SetPos(pos_);
      InvalidateAll();
      return old;
    }
    case PBM_GETRANGE: {
      struct Range {
        int32_t low;
        int32_t high;
      };
      if (lParam) *reinterpret_cast<Range*>(lParam) = Range{min_, max_};
      return wParam ? min_ : max_;
    }
    case PBM_SETPOS:
      return SetPos(int32_t(intptr_t(wParam)));
    case PBM_DELTAPOS:
      return SetPos(int64_t(pos_) + int32_t(intptr_t(wParam)));
    case PBM_GETPOS:
      return pos_;
    case PBM_SETSTEP: {
      const int32_t old = step_;
      step_ = int32_t(intptr_t(wParam));
      return old;
    }
    case PBM_STEPIT: {
      // A step past the end starts again from the beginning.
      int64_t next = int64_t(pos_) + step_;
      const int64_t span = int64_t(max_) - min_;
      if (span > 0 && (next > max_ || next < min_)) next = min_ + ((next - min_) % span + span) % span;
      return SetPos(next);
    }
    case PBM_GETBARCOLOR:
      return kDefaultBarColor;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      Paint();
      return 0;
    }
  }
  return Default(message, wParam, lParam);
}

void ProgressControl::Paint() {
  WindowSystem& w = Windows();
  Graphics& g = Draw();
  PAINTSTRUCT ps;
  const ObjectHandle dc = w.BeginPaint(window_, ps);
  if (!dc) return;
  RECT client = w.ClientRect(window_);
  g.FillRect(dc, client, g.GetSysColorBrush(COLOR_BTNFACE));
  g.DrawEdge(dc, client, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  const int64_t span = int64_t(max_) - min_;
  if (span > 0 && !client.Empty()) {
    RECT bar = client;
    bar.right = bar.left + int32_t((int64_t(pos_) - min_) * client.Width() / span);
    if (!bar.Empty()) g.FillRect(dc, bar, g.GetSysColorBrush(COLOR_HIGHLIGHT));
  }
  w.EndPaint(window_, ps);
}

}  // namespace bh::platform
