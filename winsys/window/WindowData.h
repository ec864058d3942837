#pragma once
// The records the window system keeps per class and per window. Private to
// the window system's own source files.
#include <memory>
#include <string>
#include <vector>

#include "winsys/window/WindowSystem.h"

namespace bh::platform {

struct ScrollBarState {
  int32_t min = 0;
  int32_t max = 100;
  uint32_t page = 0;
  int32_t pos = 0;
  int32_t trackPos = 0;
  bool disabled = false;
};

struct WindowSystem::ClassData {
  std::u16string name;
  std::u16string folded;
  WNDCLASSEXW info;
  uint16_t atom = 0;
};

struct WindowSystem::Hook {
  WindowHandle window = 0;
  ProcedureHook function;
  intptr_t next = 0;
  bool removed = false;
};

struct WindowSystem::WindowData {
  WindowHandle handle = 0;
  const ClassData* windowClass = nullptr;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  // A child's parent; a top-level window's owner (always a top-level), and
  // the child it was created for, with which it dies.
  WindowHandle parent = 0;
  WindowHandle owner = 0;
  WindowHandle ownerChild = 0;
  bool messageOnly = false;
  // Children in z-order, topmost first; new ones go to the bottom.
  std::vector<WindowHandle> children;
  uintptr_t id = 0;
  intptr_t userData = 0;
  intptr_t procedure = 0;
  std::vector<uint8_t> extra;
  std::u16string text;
  ObjectHandle smallIcon = 0;
  ObjectHandle bigIcon = 0;
  // The window rectangle, in the parent's client coordinates (screen
  // coordinates for top-level windows), and the widths of the frame.
  RECT rect;
  RECT insets;
  // Where the window goes back to from minimized or maximized (screen).
  RECT normalRect;
  bool restoreToMaximized = false;

  // Procedure calls in progress; a destroyed window is freed at 0.
  int depth = 0;
  bool destroying = false;
  bool destroyed = false;

  // The update region (client coordinates) and what painting it needs.
  std::vector<RECT> update;
  bool erase = false;
  bool internalPaint = false;
  bool frameDirty = false;
  bool counted = false;
  bool redrawOff = false;
  bool inPaint = false;
  std::vector<RECT> painting;

  std::unique_ptr<BackBuffer> buffer;

  // The window's own scroll bars (SB_HORZ, SB_VERT); shown while the style
  // has WS_HSCROLL or WS_VSCROLL.
  ScrollBarState bars[2];

  bool IsChild() const { return (style & WS_CHILD) != 0; }
  bool Visible() const { return (style & WS_VISIBLE) != 0; }
  bool Disabled() const { return (style & WS_DISABLED) != 0; }
  RECT ClientArea() const {
    return RECT{0, 0, std::max(0, rect.Width() - insets.left - insets.right),
                std::max(0, rect.Height() - insets.top - insets.bottom)};
  }
  bool NeedsPaint() const { return !update.empty() || internalPaint || frameDirty; }
};

std::u16string FoldCase(std::u16string_view text);

}  // namespace bh::platform
