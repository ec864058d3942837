// Tooltips. All timing runs on window timers, so it follows the main
// loop's clock.
#include <algorithm>

#include "platform/Message.h"
#include "winsys/controls/ControlClasses.h"

namespace bh::platform {
namespace {

constexpr uintptr_t kShowTimer = 1;
constexpr uintptr_t kPopTimer = 2;
constexpr uintptr_t kWatchTimer = 3;
constexpr uint32_t kWatchMs = 100;
constexpr int32_t kPadding = 3;
constexpr int32_t kBelowPointer = 20;

}  // namespace

intptr_t TooltipControl::Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowSystem& w = Windows();
  intptr_t fontResult = 0;
  if (HandleFont(message, wParam, lParam, fontResult)) return fontResult;
  switch (message) {
    case WM_CREATE:
      w.SetLong(window_, GWL_EXSTYLE,
                w.GetLong(window_, GWL_EXSTYLE) | intptr_t(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
      return 0;
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case TTM_ACTIVATE:
      active_ = wParam != 0;
      if (!active_) Pop();
      return 0;
    case TTM_SETDELAYTIME: {
      const auto value = int32_t(lParam);
      switch (wParam) {
        case TTDT_AUTOPOP: autoPopMs_ = value < 0 ? 5000 : uint32_t(value); break;
        case TTDT_INITIAL: initialMs_ = value < 0 ? 500 : uint32_t(value); break;
        case TTDT_AUTOMATIC:
          initialMs_ = value < 0 ? 500 : uint32_t(value);
          autoPopMs_ = value < 0 ? 5000 : uint32_t(value) * 10;
          break;
      }
      return 0;
    }
    case TTM_SETMAXTIPWIDTH: {
      const int32_t old = maxWidth_;
      maxWidth_ = int32_t(lParam);
      return old;
    }
    case TTM_GETMAXTIPWIDTH:
      return maxWidth_;
    case TTM_GETTOOLCOUNT:
      return intptr_t(tools_.size());
    case TTM_ADDTOOLW: {
      const auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
      if (!info) return 0;
      Tool tool;
      tool.flags = info->uFlags;
      tool.window = info->hwnd;
      tool.id = info->uId;
      tool.rect = info->rect;
      tool.lParam = info->lParam;
      tool.callback = info->lpszText == LPSTR_TEXTCALLBACKW;
      if (!tool.callback && info->lpszText) tool.text = info->lpszText;
      const int existing = FindTool(tool.window, tool.id);
      if (existing >= 0) tools_[size_t(existing)] = std::move(tool);
      else tools_.push_back(std::move(tool));
      UpdateWatchedWindows();
      return 1;
    }
    case TTM_DELTOOLW: {
      const auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
      const int at = info ? FindTool(info->hwnd, info->uId) : -1;
      if (at < 0) return 0;
      if (at == current_) {
        Pop();
        current_ = -1;
        w.KillTimer(window_, kShowTimer);
      } else if (at < current_) {
        --current_;
      }
      tools_.erase(tools_.begin() + at);
      UpdateWatchedWindows();
      return 0;
    }
    case TTM_NEWTOOLRECTW: {
      const auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
      const int at = info ? FindTool(info->hwnd, info->uId) : -1;
      if (at >= 0) tools_[size_t(at)].rect = info->rect;
      return 0;
    }
    case TTM_UPDATETIPTEXTW: {
      const auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
      const int at = info ? FindTool(info->hwnd, info->uId) : -1;
      if (at < 0) return 0;
      Tool& tool = tools_[size_t(at)];
      tool.callback = info->lpszText == LPSTR_TEXTCALLBACKW;
      tool.text = !tool.callback && info->lpszText ? info->lpszText : u"";
      if (shown_ && at == current_) {
        // The shown tip changes in place.
        shownText_ = TextOf(tool);
        Layout();
        InvalidateAll();
      }
      return 0;
    }
    case TTM_RELAYEVENT:
      if (lParam) Relay(*reinterpret_cast<const Message*>(lParam));
      return 0;
    case TTM_POP:
      Pop();
      return 0;
    case WM_TIMER:
      if (wParam == kShowTimer) {
        w.KillTimer(window_, kShowTimer);
        if (current_ >= 0 && !shown_) Show();
      } else if (wParam == kPopTimer) {
        Pop();
      } else if (wParam == kWatchTimer && shown_ && current_ >= 0) {
        const WindowHandle top = w.Ancestor(tools_[size_t(current_)].window, GA_ROOT);
        if (!w.IsWindow(top) || w.ActiveWindow() != top) Pop();
      }
      return 0;
    case WM_DESTROY:
      tools_.clear();
      UpdateWatchedWindows();
      return Default(message, wParam, lParam);
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
  }
  return Default(message, wParam, lParam);
}

void TooltipControl::UpdateWatchedWindows() {
  // Tools marked TTF_SUBCLASS get the mouse messages of their window
  // without the owner relaying them: a hook in front of that window's
  // procedure relays each one before the window sees it.
  WindowSystem& w = Windows();
  std::vector<WindowHandle> wanted;
  for (const Tool& tool : tools_) {
    if (!(tool.flags & TTF_SUBCLASS)) continue;
    const WindowHandle target = (tool.flags & TTF_IDISHWND) ? WindowHandle(tool.id) : tool.window;
    if (w.IsWindow(target) && std::find(wanted.begin(), wanted.end(), target) == wanted.end()) {
      wanted.push_back(target);
    }
  }
  for (auto it = watched_.begin(); it != watched_.end();) {
    if (std::find(wanted.begin(), wanted.end(), it->first) == wanted.end()) {
      if (w.IsWindow(it->first)) w.RemoveProcedureHook(it->first, it->second);
      it = watched_.erase(it);
    } else {
      ++it;
    }
  }
  for (WindowHandle target : wanted) {
    if (watched_.count(target)) continue;
    watched_[target] = w.AddProcedureHook(
        target, [this](WindowHandle h, uint32_t m, uintptr_t wp, intptr_t lp, intptr_t next) -> intptr_t {
          const bool mouse = m == WM_MOUSEMOVE || m == WM_LBUTTONDOWN || m == WM_LBUTTONUP ||
                             m == WM_RBUTTONDOWN || m == WM_RBUTTONUP || m == WM_MBUTTONDOWN ||
                             m == WM_MBUTTONUP;
          if (mouse) {
            Message relayed;
            relayed.window = h;
            relayed.id = m;
            relayed.wParam = wp;
            relayed.lParam = lp;
            Relay(relayed);
          }
          return Windows().CallProcedure(next, h, m, wp, lp);
        });
  }
}

int TooltipControl::FindTool(WindowHandle window, uintptr_t id) const {
  for (size_t i = 0; i < tools_.size(); ++i) {
    if (tools_[i].window == window && tools_[i].id == id) return int(i);
  }
  return -1;
}

int TooltipControl::HitTool(WindowHandle window, POINT client) const {
  WindowSystem& w = Windows();
  for (size_t i = 0; i < tools_.size(); ++i) {
    const Tool& tool = tools_[i];
    if (tool.flags & TTF_IDISHWND) {
      if (WindowHandle(tool.id) == window && w.ClientRect(window).Contains(client)) return int(i);
    } else if (tool.window == window && tool.rect.Contains(client)) {
      return int(i);
    }
  }
  return -1;
}

void TooltipControl::Relay(const Message& message) {
  WindowSystem& w = Windows();
  if (!active_) return;
  switch (message.id) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      Pop();
      w.KillTimer(window_, kShowTimer);
      return;
    case WM_MOUSEMOVE:
      break;
    default:
      return;
  }
  const POINT client{PointX(message.lParam), PointY(message.lParam)};
  const int hit = HitTool(message.window, client);
  pointer_ = w.ClientToScreen(message.window, client);
  if (hit == current_) return;
  if (shown_) Pop();
  current_ = hit;
  w.KillTimer(window_, kShowTimer);
  if (hit >= 0) w.SetTimer(window_, kShowTimer, initialMs_);
}

std::u16string TooltipControl::TextOf(const Tool& tool) {
  if (!tool.callback) return tool.text;
  NMTTDISPINFOW info;
  info.hdr.hwndFrom = window_;
  info.hdr.idFrom = tool.id;
  info.hdr.code = TTN_GETDISPINFOW;
  info.uFlags = tool.flags;
  info.lParam = tool.lParam;
  Windows().Send(tool.window, WM_NOTIFY, tool.id, reinterpret_cast<intptr_t>(&info));
  if (info.lpszText && info.lpszText != LPSTR_TEXTCALLBACKW) return info.lpszText;
  return info.szText;
}

void TooltipControl::Layout() {
  Graphics& g = Draw();
  const ObjectHandle dc = g.CreateCompatibleDC(0);
  g.SelectObject(dc, FontOrDefault());
  RECT r{0, 0, maxWidth_ > 0 ? maxWidth_ : 100000, 0};
  const uint32_t format = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (maxWidth_ > 0 ? DT_WORDBREAK : 0);
  g.DrawText(dc, shownText_, r, format);
  g.DeleteDC(dc);
  WindowSystem& w = Windows();
  const int32_t width = r.Width() + 2 * kPadding + 2;
  const int32_t height = r.Height() + 2 * kPadding + 2;
  w.SetPosition(window_, HWND_TOPMOST, pointer_.x, pointer_.y + kBelowPointer, width, height, SWP_NOACTIVATE);
}

void TooltipControl::Show() {
  WindowSystem& w = Windows();
  Tool& tool = tools_[size_t(current_)];
  const WindowHandle top = w.Ancestor(tool.window, GA_ROOT);
  if (!(Style() & TTS_ALWAYSTIP) && w.ActiveWindow() != top) return;
  shownText_ = TextOf(tool);
  if (shownText_.empty() || current_ < 0) return;
  NMHDR show;
  show.hwndFrom = window_;
  show.idFrom = tool.id;
  show.code = TTN_SHOW;
  w.Send(tool.window, WM_NOTIFY, tool.id, reinterpret_cast<intptr_t>(&show));
  if (!w.IsWindow(window_)) return;
  Layout();
  w.ShowWindow(window_, SW_SHOWNA);
  shown_ = true;
  w.SetTimer(window_, kPopTimer, autoPopMs_);
  w.SetTimer(window_, kWatchTimer, kWatchMs);
  InvalidateAll();
}

void TooltipControl::Pop() {
  if (!shown_) return;
  WindowSystem& w = Windows();
  shown_ = false;
  w.KillTimer(window_, kPopTimer);
  w.KillTimer(window_, kWatchTimer);
  w.ShowWindow(window_, SW_HIDE);
  if (current_ >= 0 && size_t(current_) < tools_.size()) {
    const Tool& tool = tools_[size_t(current_)];
    NMHDR pop;
    pop.hwndFrom = window_;
    pop.idFrom = tool.id;
    pop.code = TTN_POP;
    w.Send(tool.window, WM_NOTIFY, tool.id, reinterpret_cast<intptr_t>(&pop));
  }
}

void TooltipControl::Paint() {
  WindowSystem& w = Windows();
  Graphics& g = Draw();
  PAINTSTRUCT ps;
  const ObjectHandle dc = w.BeginPaint(window_, ps);
  if (!dc) return;
  const RECT client = w.ClientRect(window_);
  g.FillRect(dc, client, g.GetSysColorBrush(COLOR_INFOBK));
  g.FrameRect(dc, client, g.GetSysColorBrush(COLOR_INFOTEXT));
  g.SelectObject(dc, FontOrDefault());
  g.SetBkMode(dc, TRANSPARENT);
  g.SetTextColor(dc, w.SystemColor(COLOR_INFOTEXT));
  RECT text{client.left + kPadding + 1, client.top + kPadding + 1, client.right - kPadding - 1,
            client.bottom - kPadding - 1};
  g.DrawText(dc, shownText_, text, DT_NOPREFIX | DT_EXPANDTABS | (maxWidth_ > 0 ? DT_WORDBREAK : 0));
  w.EndPaint(window_, ps);
}

}  // namespace bh::platform
