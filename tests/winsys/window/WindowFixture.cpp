#include "tests/winsys/window/WindowFixture.h"

namespace bh::platform::test {

WindowFixture* WindowFixture::current_ = nullptr;

WindowFixture::WindowFixture(bool withTestStatic) {
  current_ = this;
  struct ClassSpec {
    const char16_t* name;
    uint32_t style;
    ObjectHandle brush;
  };
  const ClassSpec specs[] = {
      {u"Frame", 0, COLOR_WINDOW + 1},
      {u"DblFrame", CS_DBLCLKS, COLOR_WINDOW + 1},
      {u"Child", 0, COLOR_BTNFACE + 1},
      {u"Static", 0, COLOR_BTNFACE + 1},
  };
  for (const ClassSpec& spec : specs) {
    if (!withTestStatic && std::u16string_view(spec.name) == u"Static") continue;
    WNDCLASSEXW c;
    c.style = spec.style;
    c.lpfnWndProc = &WindowFixture::Procedure;
    c.hCursor = IDC_ARROW;
    c.hbrBackground = spec.brush;
    c.lpszClassName = spec.name;
    EXPECT_NE(windows.RegisterWindowClass(c), 0);
  }
}

WindowFixture::~WindowFixture() { current_ = nullptr; }

intptr_t WindowFixture::Procedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowFixture* self = current_;
  if (self) {
    if (self->everyWindow) {
      const Handler all = self->everyWindow;
      if (auto answer = all(window, message, wParam, lParam)) return *answer;
    }
    auto it = self->handlers_.find(window);
    if (it != self->handlers_.end()) {
      const Handler handler = it->second;  // may replace itself
      if (auto answer = handler(window, message, wParam, lParam)) return *answer;
    }
  }
  return WindowSystem::Current()->DefaultProcedure(window, message, wParam, lParam);
}

WindowHandle WindowFixture::Top(const std::string& name, RECT rect, uint32_t style, WindowHandle owner,
                                const char16_t* windowClass, uint32_t exStyle) {
  const WindowHandle h = windows.CreateWindow(exStyle, windowClass, u"", style, rect.left, rect.top, rect.Width(),
                                              rect.Height(), owner, 0, nullptr);
  driver.Name(h, name);
  names[name] = h;
  return h;
}

WindowHandle WindowFixture::Child(const std::string& name, WindowHandle parent, RECT rect, uint32_t style,
                                  uintptr_t id, const char16_t* windowClass, uint32_t exStyle) {
  const WindowHandle h = windows.CreateWindow(exStyle, windowClass, u"", style, rect.left, rect.top, rect.Width(),
                                              rect.Height(), parent, id, nullptr);
  driver.Name(h, name);
  names[name] = h;
  return h;
}

}  // namespace bh::platform::test
