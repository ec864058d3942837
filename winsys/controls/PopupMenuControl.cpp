// Popup menus of commands. The menu does not take the focus: a hook in
// front of the focus window's procedure hands it that window's keys while
// it is open (and the character of the key-down that closed it), so nothing
// behind the hook, the toolkit's procedures included, sees them.
#include "winsys/controls/ControlClasses.h"

namespace bh::platform {
namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// The character after the first single '&', or 0.
char16_t Mnemonic(const std::u16string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] != u'&') return Lower(text[i + 1]);
    ++i;
  }
  return 0;
}

}  // namespace

bool PopupMenuControl::IsKeyboardMessage(uint32_t message) {
  return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR || message == WM_SYSKEYDOWN ||
         message == WM_SYSKEYUP || message == WM_SYSCHAR;
}

WindowHandle PopupMenuControl::Open(ControlLibrary& library, WindowHandle keyWindow, POINT screen,
                                    std::vector<Item> items, Chooser chooser) {
  WindowSystem& w = library.Windows();
  Graphics& g = library.Draw();
  if (items.empty() || !keyWindow || w.Focus() != keyWindow) return 0;
  const ObjectHandle dc = library.MeasureDc();
  g.SelectObject(dc, g.GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW tm;
  const int32_t fontHeight = g.GetTextMetrics(dc, tm) && tm.tmHeight > 0 ? tm.tmHeight : 16;
  int32_t textWidth = 0;
  int32_t height = 2 * kFrame;
  for (const Item& item : items) {
    if (item.id == 0) {
      height += kSeparatorHeight;
      continue;
    }
    height += RowHeight(fontHeight);
    RECT extent{0, 0, 0, 0};
    g.DrawText(dc, item.text, extent, DT_CALCRECT | DT_SINGLELINE);
    textWidth = std::max(textWidth, extent.right);
  }
  const int32_t width = textWidth + 2 * kSideColumn + 2 * kFrame;
  // Right of and below the point; turned to the other side where the work
  // area ends there.
  MONITORINFO monitor;
  w.MonitorInfo(w.MonitorFromPoint(screen, MONITOR_DEFAULTTONEAREST), monitor);
  const RECT work = monitor.rcWork;
  int32_t x = screen.x;
  int32_t y = screen.y;
  if (x + width > work.right) x = std::max(work.left, x - width);
  if (y + height > work.bottom) y = std::max(work.top, y - height);

  auto route = std::make_shared<KeyRoute>();
  route->keyWindow = keyWindow;
  Setup setup{std::move(items), std::move(chooser), route};
  // Owned by the key window, so it goes when that window goes.
  const WindowHandle menu = w.CreateWindow(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST, u"#32768", u"",
                                           WS_POPUP, x, y, width, height, keyWindow, 0, &setup);
  if (!menu) return 0;
  route->menu = menu;
  ControlLibrary* owner = &library;
  route->hook = w.AddProcedureHook(
      keyWindow, [owner, route](WindowHandle h, uint32_t m, uintptr_t wp, intptr_t lp, intptr_t next) -> intptr_t {
        WindowSystem& windows = owner->Windows();
        if (route->open && IsKeyboardMessage(m)) {
          route->inKey = true;
          const intptr_t result = windows.Send(route->menu, m, wp, lp);
          route->inKey = false;
          if (!route->open) {
            // The key's character comes next, unless it has none: then the
            // next key message, which passes, ends the hook.
            if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) {
              route->eatChar = true;
            } else {
              windows.RemoveProcedureHook(h, route->hook);
            }
          }
          return result;
        }
        if (route->eatChar && IsKeyboardMessage(m)) {
          route->eatChar = false;
          windows.RemoveProcedureHook(h, route->hook);
          if (m == WM_CHAR || m == WM_SYSCHAR) return 0;
        }
        if (route->open && m == WM_KILLFOCUS) windows.Send(route->menu, WM_CANCELMODE, 0, 0);
        return windows.CallProcedure(next, h, m, wp, lp);
      });
  w.ShowWindow(menu, SW_SHOWNA);
  if (!w.IsWindow(menu)) return 0;
  w.SetCapture(menu);
  return w.IsWindow(menu) ? menu : 0;
}

intptr_t PopupMenuControl::Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowSystem& w = Windows();
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      auto* setup = create ? static_cast<Setup*>(create->lpCreateParams) : nullptr;
      if (!setup) return 0;
      items_ = std::move(setup->items);
      chooser_ = std::move(setup->chooser);
      route_ = setup->route;
      rowHeight_ = RowHeight(FontHeight());
      return Default(message, wParam, lParam);
    }
    case WM_DESTROY:
      // Gone without a pick (its owner went, or someone destroyed it).
      if (!finished_) {
        finished_ = true;
        route_->open = false;
        if (!route_->inKey) w.RemoveProcedureHook(route_->keyWindow, route_->hook);
        if (w.Capture() == window_) w.ReleaseCapture();
      }
      return 0;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_MOUSEMOVE:
      SetHot(ItemAt(POINT{PointX(lParam), PointY(lParam)}));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // A press outside closes the menu and goes no further.
      if (!w.ClientRect(window_).Contains(POINT{PointX(lParam), PointY(lParam)})) Finish(0);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      const int index = ItemAt(POINT{PointX(lParam), PointY(lParam)});
      if (index >= 0 && items_[size_t(index)].enabled) Finish(items_[size_t(index)].id);
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (WindowHandle(lParam) != window_) Finish(0);
      return 0;
    case WM_CANCELMODE:
      Finish(0);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_CHAR:
      return OnKey(message, wParam);
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
  }
  return Default(message, wParam, lParam);
}

intptr_t PopupMenuControl::OnKey(uint32_t message, uintptr_t wParam) {
  if (message == WM_SYSKEYDOWN) {
    // Alt or F10 leave the menu.
    Finish(0);
    return 0;
  }
  if (message == WM_CHAR) {
    const char16_t typed = Lower(char16_t(wParam));
    if (typed < 0x20) return 0;
    std::vector<int> matches;
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].id != 0 && Mnemonic(items_[i].text) == typed) matches.push_back(int(i));
    }
    if (matches.empty()) {
      Windows().Beep(0);
    } else if (matches.size() == 1) {
      const Item& item = items_[size_t(matches[0])];
      Finish(item.enabled ? item.id : 0);
    } else {
      // Several rows share the letter: each press goes to the next one.
      const auto after = std::find_if(matches.begin(), matches.end(), [&](int i) { return i > hot_; });
      SetHot(after == matches.end() ? matches.front() : *after);
    }
    return 0;
  }
  switch (wParam) {
    case VK_DOWN: MoveHot(1); break;
    case VK_UP: MoveHot(-1); break;
    case VK_HOME:
      hot_ = -1;
      MoveHot(1);
      break;
    case VK_END:
      hot_ = -1;
      MoveHot(-1);
      break;
    case VK_ESCAPE: Finish(0); break;
    case VK_RETURN:
      // Enter on a grey row, or on none, closes without a command.
      Finish(hot_ >= 0 && items_[size_t(hot_)].enabled ? items_[size_t(hot_)].id : 0);
      break;
  }
  return 0;
}

void PopupMenuControl::Finish(uint32_t id) {
  if (finished_) return;
  finished_ = true;
  WindowSystem& w = Windows();
  route_->open = false;
  // A key being handled leaves the hook to finish its own business.
  if (!route_->inKey) w.RemoveProcedureHook(route_->keyWindow, route_->hook);
  Chooser chooser = std::move(chooser_);
  if (w.Capture() == window_) w.ReleaseCapture();
  w.DestroyWindow(window_);
  if (id != 0 && chooser) chooser(id);
}

int32_t PopupMenuControl::ItemHeight(int index) const {
  return items_[size_t(index)].id == 0 ? kSeparatorHeight : rowHeight_;
}

RECT PopupMenuControl::ItemRect(int index) const {
  int32_t top = kFrame;
  for (int i = 0; i < index; ++i) top += ItemHeight(i);
  const RECT client = Windows().ClientRect(window_);
  return RECT{kFrame, top, client.right - kFrame, top + ItemHeight(index)};
}

int PopupMenuControl::ItemAt(POINT client) const {
  for (int i = 0; i < int(items_.size()); ++i) {
    if (ItemRect(i).Contains(client)) return items_[size_t(i)].id == 0 ? -1 : i;
  }
  return -1;
}

void PopupMenuControl::SetHot(int index) {
  if (index == hot_) return;
  hot_ = index;
  InvalidateAll();
}

void PopupMenuControl::MoveHot(int step) {
  const int count = int(items_.size());
  int at = hot_;
  for (int tries = 0; tries < count; ++tries) {
    at = at < 0 ? (step > 0 ? 0 : count - 1) : (at + step + count) % count;
    if (items_[size_t(at)].id != 0) {
      SetHot(at);
      return;
    }
  }
}

void PopupMenuControl::Paint() {
  WindowSystem& w = Windows();
  Graphics& g = Draw();
  PAINTSTRUCT ps;
  const ObjectHandle dc = w.BeginPaint(window_, ps);
  if (!dc) return;
  RECT frame = w.ClientRect(window_);
  g.FillRect(dc, frame, g.GetSysColorBrush(COLOR_MENU));
  g.DrawEdge(dc, frame, EDGE_RAISED, BF_RECT);
  g.SelectObject(dc, g.GetStockObject(DEFAULT_GUI_FONT));
  g.SetBkMode(dc, TRANSPARENT);
  for (int i = 0; i < int(items_.size()); ++i) {
    const Item& item = items_[size_t(i)];
    const RECT r = ItemRect(i);
    if (item.id == 0) {
      // An etched line across the middle.
      const int32_t y = r.top + kSeparatorHeight / 2 - 1;
      g.FillRect(dc, RECT{r.left + 1, y, r.right - 1, y + 1}, g.GetSysColorBrush(COLOR_BTNSHADOW));
      g.FillRect(dc, RECT{r.left + 1, y + 1, r.right - 1, y + 2}, g.GetSysColorBrush(COLOR_BTNHIGHLIGHT));
      continue;
    }
    const bool hot = i == hot_;
    if (hot) g.FillRect(dc, r, g.GetSysColorBrush(COLOR_HIGHLIGHT));
    RECT text{r.left + kSideColumn, r.top, r.right - kSideColumn, r.bottom};
    constexpr uint32_t kFormat = DT_SINGLELINE | DT_VCENTER | DT_LEFT;
    if (!item.enabled && !hot) {
      // Grey rows are embossed, the classic way.
      RECT light = text;
      light.left += 1;
      light.top += 1;
      light.right += 1;
      light.bottom += 1;
      g.SetTextColor(dc, w.SystemColor(COLOR_BTNHIGHLIGHT));
      g.DrawText(dc, item.text, light, kFormat);
      g.SetTextColor(dc, w.SystemColor(COLOR_BTNSHADOW));
    } else {
      g.SetTextColor(dc, w.SystemColor(!item.enabled ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
    }
    g.DrawText(dc, item.text, text, kFormat);
  }
  w.EndPaint(window_, ps);
}

}  // namespace bh::platform
