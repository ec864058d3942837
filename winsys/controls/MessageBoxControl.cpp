// The program's own message box, for displays where the window system shows
// its dialogs itself: a captioned window with the text and a row of
// buttons, run in a modal loop over its owner.
#include <algorithm>

#include "winsys/controls/ControlClasses.h"

namespace bh::platform {

namespace {

constexpr int32_t kMargin = 12;
constexpr int32_t kButtonWidth = 75;
constexpr int32_t kButtonHeight = 23;
constexpr int32_t kButtonGap = 6;
constexpr int32_t kBoxTextWidth = 400;
constexpr int32_t kMinTextWidth = 160;

struct ButtonSpec {
  int32_t id;
  const char16_t* text;
};

std::vector<ButtonSpec> ButtonsFor(uint32_t type) {
  switch (type & 0xF) {
    case MB_OKCANCEL: return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, u"Abort"}, {IDRETRY, u"Retry"}, {IDIGNORE, u"Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, u"Yes"}, {IDNO, u"No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO: return {{IDYES, u"Yes"}, {IDNO, u"No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, u"Retry"}, {IDCANCEL, u"Cancel"}};
    default: return {{IDOK, u"OK"}};
  }
}

}  // namespace

int32_t MessageBoxControl::CancelId() const {
  if (std::find(ids_.begin(), ids_.end(), IDCANCEL) != ids_.end()) return IDCANCEL;
  // A box with OK only closes with OK; Yes/No and Abort/Retry/Ignore must
  // be answered.
  return ids_.size() == 1 ? ids_[0] : 0;
}

void MessageBoxControl::Answer(int32_t id) {
  if (request_ && id && !request_->answer) request_->answer = id;
}

void MessageBoxControl::Build() {
  WindowSystem& w = Windows();
  Graphics& g = Draw();
  const std::vector<ButtonSpec> buttons = ButtonsFor(request_->type);
  RECT text{0, 0, kBoxTextWidth, 0};
  const ObjectHandle dc = library_.MeasureDc();
  g.SelectObject(dc, FontOrDefault());
  g.DrawText(dc, request_->text, text, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | DT_WORDBREAK);
  const int32_t rowWidth = int32_t(buttons.size()) * kButtonWidth + int32_t(buttons.size() - 1) * kButtonGap;
  const int32_t clientWidth = std::max({text.Width(), kMinTextWidth, rowWidth}) + 2 * kMargin;
  const int32_t clientHeight = kMargin + text.Height() + kMargin + kButtonHeight + kMargin;

  text_ = w.CreateWindow(0, u"Static", request_->text, WS_CHILD | WS_VISIBLE | SS_NOPREFIX, kMargin, kMargin,
                         clientWidth - 2 * kMargin, text.Height(), window_, 0xFFFF, nullptr);
  const uint32_t defaultIndex = std::min<uint32_t>((request_->type >> 8) & 0xF, uint32_t(buttons.size() - 1));
  int32_t x = (clientWidth - rowWidth) / 2;
  const int32_t y = clientHeight - kMargin - kButtonHeight;
  WindowHandle focus = 0;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const uint32_t style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    const WindowHandle button = w.CreateWindow(0, u"Button", buttons[i].text, style, x, y, kButtonWidth,
                                               kButtonHeight, window_, uintptr_t(buttons[i].id), nullptr);
    ids_.push_back(buttons[i].id);
    if (i == defaultIndex) focus = button;
    // Enter answers with the focused button, Escape cancels, Tab and the
    // arrows move between the buttons.
    w.AddProcedureHook(button, [this](WindowHandle self, uint32_t message, uintptr_t wParam, intptr_t lParam,
                                      intptr_t next) -> intptr_t {
      WindowSystem& ws = Windows();
      if (message == WM_KEYDOWN) {
        if (wParam == VK_RETURN) {
          Answer(int32_t(ws.GetLong(self, GWLP_ID)));
          return 0;
        }
        if (wParam == VK_ESCAPE) {
          Answer(CancelId());
          return 0;
        }
        if (wParam == VK_TAB || wParam == VK_LEFT || wParam == VK_RIGHT) {
          const bool back = wParam == VK_LEFT || (wParam == VK_TAB && (ws.KeyState(VK_SHIFT) & 0x8000));
          WindowHandle to = ws.Related(self, back ? GW_HWNDPREV : GW_HWNDNEXT);
          if (!to || ws.ClassName(to) != u"Button") {
            to = ws.Related(self, back ? GW_HWNDLAST : GW_HWNDFIRST);
            if (to && ws.ClassName(to) != u"Button") to = ws.Related(to, back ? GW_HWNDPREV : GW_HWNDNEXT);
          }
          if (to) ws.SetFocus(to);
          return 0;
        }
      }
      return ws.CallProcedure(next, self, message, wParam, lParam);
    });
    x += kButtonWidth + kButtonGap;
  }

  // Centred on the owner, else on the work area, inside the work area.
  const RECT outer = w.WindowRect(window_);
  const RECT client = w.ClientRect(window_);
  const int32_t width = outer.Width() - client.Width() + clientWidth;
  const int32_t height = outer.Height() - client.Height() + clientHeight;
  const WindowHandle owner = w.Related(window_, GW_OWNER);
  MONITORINFO monitor;
  w.MonitorInfo(owner ? w.MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST) : w.PrimaryMonitor(), monitor);
  const RECT around = owner && w.IsVisible(owner) && !w.IsIconic(owner) ? w.WindowRect(owner) : monitor.rcWork;
  const RECT work = monitor.rcWork;
  const int32_t left = std::clamp(around.left + (around.Width() - width) / 2, work.left,
                                  std::max(work.left, work.right - width));
  const int32_t top = std::clamp(around.top + (around.Height() - height) / 2, work.top,
                                 std::max(work.top, work.bottom - height));
  w.SetPosition(window_, 0, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  if (focus) w.SetFocus(focus);
}

intptr_t MessageBoxControl::Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      request_ = create ? static_cast<MessageBoxRequest*>(create->lpCreateParams) : nullptr;
      if (!request_) return -1;
      Build();
      return 0;
    }
    case WM_COMMAND:
      if (HiWord(uint32_t(wParam)) == BN_CLICKED) Answer(int32_t(LoWord(uint32_t(wParam))));
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) Answer(CancelId());
      return 0;
    case WM_CLOSE:
      // The close box answers like Escape, and is refused where Escape is.
      Answer(CancelId());
      return 0;
    case WM_DESTROY:
      request_ = nullptr;
      return Default(message, wParam, lParam);
    default:
      return Default(message, wParam, lParam);
  }
}

int32_t RunMessageBox(WindowHandle owner, std::u16string_view text, std::u16string_view caption, uint32_t type) {
  ControlLibrary* library = ControlLibrary::Current();
  if (!library) return 0;
  WindowSystem& w = library->Windows();
  owner = owner && w.IsWindow(owner) ? w.Ancestor(owner, GA_ROOT) : 0;
  // Task-modal without an owner: every window of the program waits.
  std::vector<WindowHandle> disabled;
  if (!owner && (type & MB_TASKMODAL)) {
    for (WindowHandle top : w.TopLevelWindows()) {
      if (w.IsVisible(top) && w.IsEnabled(top) && !(w.GetLong(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) {
        w.EnableWindow(top, false);
        disabled.push_back(top);
      }
    }
  }
  MessageBoxRequest request;
  request.text = std::u16string(text);
  request.type = type;
  const uint32_t exStyle = (type & MB_TOPMOST) ? WS_EX_TOPMOST : 0;
  const WindowHandle box = w.CreateWindow(exStyle, kMessageBoxClass, caption, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0,
                                          0, 200, 100, owner, 0, &request);
  if (box) {
    if (type & 0xF0) w.Beep(type & 0xF0);
    w.ShowWindow(box, SW_SHOW);
    w.RunModal(owner, [&] { return request.answer != 0 || !w.IsWindow(box); });
    if (w.IsWindow(box)) w.DestroyWindow(box);
  }
  for (WindowHandle top : disabled) {
    if (w.IsWindow(top)) w.EnableWindow(top, true);
  }
  if (!box) return 0;
  if (request.answer) return request.answer;
  // Ended by a quit message or by someone destroying the box: the answer
  // that changes nothing.
  const std::vector<ButtonSpec> buttons = ButtonsFor(type);
  for (const ButtonSpec& b : buttons) {
    if (b.id == IDCANCEL || b.id == IDNO) return b.id;
  }
  return buttons.front().id;
}

}  // namespace bh::platform
