#pragma once
// The standard controls on a headless window system: a dialog-like parent
// that records the notifications its controls send it.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/winsys/draw/DrawFixture.h"
#include "tests/winsys/window/WindowFixture.h"
#include "winsys/controls/Controls.h"

namespace bh::platform::test {

class ControlFixture : public WindowFixture {
 public:
  ControlFixture() : WindowFixture(false) {
    setenv("BH_FONT_DIR", kDejaVuFolder, 1);
    // The face colour of dialogs behind the controls.
    dialog = Top("dialog", RECT{100, 100, 500, 400}, WS_POPUP | WS_VISIBLE, 0, u"Child");
    On(dialog, [this](WindowHandle, uint32_t m, uintptr_t w, intptr_t l) -> std::optional<intptr_t> {
      if (m == WM_COMMAND) notes.push_back(NameOf(WindowHandle(l)) + " " + CodeName(WindowHandle(l), HiWord(w)));
      return std::nullopt;
    });
    Idle();
  }
  ~ControlFixture() override { unsetenv("BH_FONT_DIR"); }

  WindowHandle Make(const std::string& name, const char16_t* windowClass, uint32_t style, RECT rect,
                    const char16_t* text = u"", uintptr_t id = 0) {
    const WindowHandle h = windows.CreateWindow(0, windowClass, text, WS_CHILD | WS_VISIBLE | style, rect.left,
                                                rect.top, rect.Width(), rect.Height(), dialog, id, nullptr);
    EXPECT_NE(h, 0u);
    driver.Name(h, name);
    names[name] = h;
    return h;
  }
  // Clicks a point of a control's client area.
  void ClickAt(WindowHandle window, int32_t x, int32_t y) {
    const POINT at = windows.ClientToScreen(window, POINT{x, y});
    driver.Click(at.x, at.y);
    Idle();
  }
  // The notifications since the last call, one per line.
  std::string Notes() {
    std::string out;
    for (const std::string& n : notes) out += n + "\n";
    notes.clear();
    return out;
  }
  std::string NameOf(WindowHandle window) const {
    for (const auto& [name, handle] : names) {
      if (handle == window) return name;
    }
    return "?";
  }
  std::string CodeName(WindowHandle window, uint16_t code) {
    const std::u16string cls = windows.ClassName(window);
    if (cls == u"Button") {
      if (code == BN_CLICKED) return "BN_CLICKED";
      if (code == BN_DBLCLK) return "BN_DBLCLK";
    } else if (cls == u"Static") {
      if (code == STN_CLICKED) return "STN_CLICKED";
      if (code == STN_DBLCLK) return "STN_DBLCLK";
    } else if (cls == u"ComboBox") {
      switch (code) {
        case CBN_SELCHANGE: return "CBN_SELCHANGE";
        case CBN_SETFOCUS: return "CBN_SETFOCUS";
        case CBN_KILLFOCUS: return "CBN_KILLFOCUS";
        case CBN_DROPDOWN: return "CBN_DROPDOWN";
        case CBN_CLOSEUP: return "CBN_CLOSEUP";
        case CBN_SELENDOK: return "CBN_SELENDOK";
        case CBN_SELENDCANCEL: return "CBN_SELENDCANCEL";
        case CBN_EDITCHANGE: return "CBN_EDITCHANGE";
        case CBN_EDITUPDATE: return "CBN_EDITUPDATE";
      }
    } else if (cls == u"Edit") {
      switch (code) {
        case EN_SETFOCUS: return "EN_SETFOCUS";
        case EN_KILLFOCUS: return "EN_KILLFOCUS";
        case EN_CHANGE: return "EN_CHANGE";
        case EN_UPDATE: return "EN_UPDATE";
        case EN_MAXTEXT: return "EN_MAXTEXT";
        case EN_VSCROLL: return "EN_VSCROLL";
        case EN_HSCROLL: return "EN_HSCROLL";
      }
    }
    std::ostringstream hex;
    hex << "0x" << std::hex << code;
    return hex.str();
  }

  Graphics graphics{&windows};
  ControlLibrary controls{windows, graphics};
  WindowHandle dialog = 0;
  std::vector<std::string> notes;
};

}  // namespace bh::platform::test
