// Monitors, work areas, system metrics, system parameters and colours.
#include <algorithm>

#include "winsys/window/WindowData.h"

namespace bh::platform {

namespace {

// Monitor handles: a tag in the high bits and the monitor's index.
constexpr MonitorHandle kMonitorBase = 0x4D000000;

}  // namespace

std::vector<MonitorHandle> WindowSystem::Monitors() const {
  std::vector<MonitorHandle> out;
  const size_t count = backend_.Monitors().size();
  for (size_t i = 0; i < count; ++i) out.push_back(kMonitorBase + MonitorHandle(i));
  return out;
}

MonitorHandle WindowSystem::PrimaryMonitor() const {
  const std::vector<MonitorArea> monitors = backend_.Monitors();
  for (size_t i = 0; i < monitors.size(); ++i) {
    if (monitors[i].primary) return kMonitorBase + MonitorHandle(i);
  }
  return monitors.empty() ? 0 : kMonitorBase;
}

bool WindowSystem::MonitorInfo(MonitorHandle monitor, MONITORINFO& out) const {
  const std::vector<MonitorArea> monitors = backend_.Monitors();
  if (monitor < kMonitorBase || monitor - kMonitorBase >= monitors.size()) return false;
  const MonitorArea& m = monitors[monitor - kMonitorBase];
  out.rcMonitor = m.monitor;
  out.rcWork = m.work;
  out.dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
  return true;
}

MonitorHandle WindowSystem::MonitorFromRect(const RECT& r, uint32_t flags) const {
  const std::vector<MonitorArea> monitors = backend_.Monitors();
  if (monitors.empty()) return 0;
  int64_t bestArea = 0;
  size_t best = monitors.size();
  size_t primary = 0;
  int64_t bestDistance = INT64_MAX;
  size_t nearest = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const RECT& m = monitors[i].monitor;
    if (monitors[i].primary) primary = i;
    const RECT overlap = Intersect(m, r.Empty() ? RECT{r.left, r.top, r.left + 1, r.top + 1} : r);
    const int64_t area = int64_t(overlap.Width()) * overlap.Height();
    if (area > bestArea) {
      bestArea = area;
      best = i;
    }
    const int64_t dx = std::max<int64_t>({int64_t(m.left) - r.right, 0, int64_t(r.left) - m.right});
    const int64_t dy = std::max<int64_t>({int64_t(m.top) - r.bottom, 0, int64_t(r.top) - m.bottom});
    if (dx * dx + dy * dy < bestDistance) {
      bestDistance = dx * dx + dy * dy;
      nearest = i;
    }
  }
  if (best < monitors.size()) return kMonitorBase + MonitorHandle(best);
  if (flags == MONITOR_DEFAULTTOPRIMARY) return kMonitorBase + MonitorHandle(primary);
  if (flags == MONITOR_DEFAULTTONEAREST) return kMonitorBase + MonitorHandle(nearest);
  return 0;
}

MonitorHandle WindowSystem::MonitorFromPoint(POINT p, uint32_t flags) const {
  return MonitorFromRect(RECT{p.x, p.y, p.x + 1, p.y + 1}, flags);
}

MonitorHandle WindowSystem::MonitorFromWindow(WindowHandle window, uint32_t flags) const {
  WindowData* d = FindAlive(window);
  if (!d) return flags == MONITOR_DEFAULTTONULL ? 0 : PrimaryMonitor();
  WindowData* top = TopLevelOf(d);
  const RECT r = (top->style & WS_MINIMIZE) ? top->normalRect : ScreenRectOf(*d);
  return MonitorFromRect(r, flags);
}

int32_t WindowSystem::SystemMetric(int index) const {
  const std::vector<MonitorArea> monitors = backend_.Monitors();
  RECT primary{}, primaryWork{}, virtualScreen{};
  for (const MonitorArea& m : monitors) {
    if (m.primary) {
      primary = m.monitor;
      primaryWork = m.work;
    }
    virtualScreen = Union(virtualScreen, m.monitor);
  }
  const FrameExtents frame = backend_.ExtentsFor(WS_OVERLAPPEDWINDOW, 0);
  switch (index) {
    case SM_CXSCREEN:
      return primary.Width();
    case SM_CYSCREEN:
      return primary.Height();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
      return 17;
    case SM_CYCAPTION:
      return std::max(0, frame.top - frame.left);
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CYMENU:
      return 20;
    case SM_CXFULLSCREEN:
      return primaryWork.Width();
    case SM_CYFULLSCREEN:
      return std::max(0, primaryWork.Height() - std::max(0, frame.top - frame.left));
    case SM_SWAPBUTTON:
      return 0;
    case SM_CXMIN:
    case SM_CXMINTRACK:
      return 136;
    case SM_CYMIN:
    case SM_CYMINTRACK:
      return 39;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return frame.left;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CXMAXIMIZED:
      return primaryWork.Width() + frame.left + frame.right;
    case SM_CYMAXIMIZED:
      return primaryWork.Height() + frame.left + frame.bottom;
    case SM_CXDRAG:
    case SM_CYDRAG:
      return 4;
    case SM_MOUSEWHEELPRESENT:
      return 1;
    case SM_XVIRTUALSCREEN:
      return virtualScreen.left;
    case SM_YVIRTUALSCREEN:
      return virtualScreen.top;
    case SM_CXVIRTUALSCREEN:
      return virtualScreen.Width();
    case SM_CYVIRTUALSCREEN:
      return virtualScreen.Height();
    case SM_CMONITORS:
      return int32_t(monitors.size());
  }
  return 0;
}

bool WindowSystem::SystemParameter(uint32_t action, uint32_t /*uiParam*/, void* out) const {
  if (!out) return false;
  switch (action) {
    case SPI_GETWORKAREA: {
      MONITORINFO info;
      if (!MonitorInfo(PrimaryMonitor(), info)) return false;
      *static_cast<RECT*>(out) = info.rcWork;
      return true;
    }
    case SPI_GETWHEELSCROLLLINES:
    case SPI_GETWHEELSCROLLCHARS:
      *static_cast<uint32_t*>(out) = 3;
      return true;
  }
  return false;
}

bool WindowSystem::OsVersion(OSVERSIONINFOW& out) const {
  out.dwMajorVersion = 10;
  out.dwMinorVersion = 0;
  out.dwBuildNumber = 19045;
  out.dwPlatformId = 2;
  out.szCSDVersion[0] = u'\0';
  return true;
}

uint32_t WindowSystem::SystemColor(int index) const {
  return index >= 0 && index < kSystemColorCount ? systemColors_[index] : 0;
}

void WindowSystem::SetSystemColor(int index, uint32_t colorref) {
  if (index >= 0 && index < kSystemColorCount) systemColors_[index] = colorref & 0xFFFFFF;
}

}  // namespace bh::platform
