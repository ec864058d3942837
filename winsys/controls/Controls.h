#pragma once
// The standard controls, drawn by the drawing layer on the window system:
// buttons ("Button"), statics ("Static"), edit boxes ("Edit"), up-down
// arrows ("msctls_updown32"), trackbars ("msctls_trackbar32"), combo
// boxes ("ComboBox", with their "ComboLBox" list), tooltips
// ("tooltips_class32"), list views ("SysListView32" with a "SysHeader32"
// header), tabs ("SysTabControl32"), toolbars ("ToolbarWindow32"),
// progress bars ("msctls_progress32") and the popup menus of commands that
// controls open themselves ("#32768": the edit box's right-click menu). Creating
// a ControlLibrary registers their classes with the window system; each
// control keeps its state here, from WM_NCCREATE to WM_NCDESTROY.
//
// A control talks to its parent the customary way: WM_COMMAND with the
// control's id and a notification code in wParam and the control in
// lParam, WM_CTLCOLOR* for its colours. Internal actions go through the
// control's own procedure (a pressed button sends itself BM_SETSTATE), so
// a procedure placed in front of it sees them. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "winsys/controls/ControlConstants.h"
#include "winsys/draw/Graphics.h"
#include "winsys/window/WindowSystem.h"

namespace bh::platform {

class ControlLibrary;

// The state and behaviour of one control window.
class Control {
 public:
  Control(ControlLibrary& library, WindowHandle window);
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  virtual intptr_t Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;

 protected:
  WindowSystem& Windows() const;
  Graphics& Draw() const;
  uint32_t Style() const { return uint32_t(Windows().GetLong(window_, GWL_STYLE)); }
  intptr_t Default(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return Windows().DefaultProcedure(window_, message, wParam, lParam);
  }
  // WM_COMMAND to the parent. False when the control died meanwhile.
  bool Notify(uint16_t code);
  // WM_NOTIFY to the parent with the header's sender filled in; the
  // parent's answer (0 without a parent).
  intptr_t NotifyParent(NMHDR& header);
  // The brush the parent answers to a WM_CTLCOLOR* message (its default
  // when it answers 0), for a context of this control.
  ObjectHandle ParentBrush(uint32_t message, ObjectHandle dc);
  // The font set by WM_SETFONT, else the default GUI font.
  ObjectHandle FontOrDefault() const;
  // Font messages, shared by every control. True when handled.
  bool HandleFont(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result);
  void InvalidateAll() { Windows().Invalidate(window_, nullptr, true); }
  // Measures with the control's font on the library's measuring context.
  int32_t FontHeight() const;
  int32_t MeasureText(std::u16string_view text) const;

  ControlLibrary& library_;
  const WindowHandle window_;
  ObjectHandle font_ = 0;
};

// The window class of the program's own message boxes.
inline constexpr const char16_t* kMessageBoxClass = u"BhMessageBox";
// Shows a message box of the current control library and runs a modal loop
// until a button is chosen; its id (IDOK, IDCANCEL, ...). 0 when no box could
// be made, IDCANCEL (or the box's only answer) when a quit message ended it.
int32_t RunMessageBox(WindowHandle owner, std::u16string_view text, std::u16string_view caption, uint32_t type);

class ControlLibrary {
 public:
  // Registers the control classes with `windows`.
  ControlLibrary(WindowSystem& windows, Graphics& graphics);
  ~ControlLibrary();
  ControlLibrary(const ControlLibrary&) = delete;
  ControlLibrary& operator=(const ControlLibrary&) = delete;

  static ControlLibrary* Current();

  WindowSystem& Windows() const { return windows_; }
  Graphics& Draw() const { return graphics_; }
  // The control of a window made by this library, or nullptr.
  Control* Find(WindowHandle window) const;
  // A memory context for measuring text, kept for the library's life.
  ObjectHandle MeasureDc();

 private:
  using Maker = std::unique_ptr<Control> (*)(ControlLibrary&, WindowHandle);
  template <class T>
  static intptr_t Procedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
  intptr_t Dispatch(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam, Maker make);

  WindowSystem& windows_;
  Graphics& graphics_;
  ControlLibrary* previous_ = nullptr;
  std::unordered_map<WindowHandle, std::unique_ptr<Control>> controls_;
  // Controls whose window went away inside a call that still runs.
  std::vector<std::unique_ptr<Control>> finished_;
  int depth_ = 0;
  ObjectHandle measureDc_ = 0;
};

}  // namespace bh::platform
