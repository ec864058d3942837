#pragma once
// The tests' way into the window system: injects pointer, wheel and key
// input into a HeadlessDisplay, moves a manual clock, pumps the message
// queue until nothing is posted, due or unpainted, and observes what
// happened (a message log, a dump of the window tree, pictures of windows).
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ClockSource.h"
#include "winsys/window/HeadlessDisplay.h"
#include "winsys/window/WindowSystem.h"

namespace bh::platform {

class HeadlessDriver final : private MessageWatcher {
 public:
  struct LogEntry {
    WindowHandle window = 0;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    intptr_t result = 0;
    int depth = 0;
    // The flags of a WINDOWPOS record, read when the message was sent.
    uint32_t positionFlags = 0;
  };
  enum Modifier : uint32_t { kShift = 1, kControl = 2, kAlt = 4 };

  // `clock` is the manual clock the test installed (nullptr: none, and
  // Advance does nothing).
  HeadlessDriver(WindowSystem& windows, HeadlessDisplay& display, ManualClockSource* clock);
  ~HeadlessDriver();
  HeadlessDriver(const HeadlessDriver&) = delete;
  HeadlessDriver& operator=(const HeadlessDriver&) = delete;

  // Pointer input in screen coordinates; buttons are VK_LBUTTON,
  // VK_RBUTTON, VK_MBUTTON.
  void MovePointer(int32_t x, int32_t y);
  void Press(uint32_t button = 0x01);
  void Release(uint32_t button = 0x01);
  void Click(int32_t x, int32_t y, uint32_t button = 0x01);
  void Wheel(int32_t x, int32_t y, int32_t notches);
  // Keys by virtual key, with modifiers pressed around them.
  void KeyDown(uint32_t vk, bool repeat = false, char16_t text = 0);
  void KeyUp(uint32_t vk);
  void Key(uint32_t vk, uint32_t modifiers = 0);
  // Types text: letters, digits and space by their keys, anything else as
  // a key that carries the character.
  void Type(std::u16string_view text);
  void SetDisplayFocus(bool focused) { windows_.SetDisplayFocus(focused); }
  // Files dropped at a screen point; returns the drop (0: no window took it).
  uintptr_t DropFiles(int32_t x, int32_t y, std::vector<std::u16string> paths) {
    return windows_.DropFiles(POINT{x, y}, std::move(paths));
  }
  // A click on a notification-area icon: the button's down and up messages.
  void ClickTrayIcon(WindowHandle window, uint32_t id, int32_t x, int32_t y, bool right = false) {
    windows_.ClickTrayIcon(window, id, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, POINT{x, y});
    windows_.ClickTrayIcon(window, id, right ? WM_RBUTTONUP : WM_LBUTTONUP, POINT{x, y});
  }
  // The pointer rests on an icon (or leaves it).
  void HoverTrayIcon(WindowHandle window, uint32_t id, bool inside = true) {
    windows_.HoverTrayIcon(window, id, inside);
  }
  void RestartTray() { windows_.TrayRestarted(); }
  // Another program puts text on the clipboard.
  void SetClipboardText(std::u16string text) { display_.SetClipboardFromOutside(std::move(text)); }

  void Advance(uint32_t milliseconds);
  // Gets and dispatches messages until none is left; false when `limit`
  // messages did not get there. A quit message stops it and is kept in
  // QuitCode.
  bool RunUntilIdle(int limit = 10000);
  bool QuitSeen() const { return quitSeen_; }
  int32_t QuitCode() const { return quitCode_; }

  void StartLog() {
    log_.clear();
    logging_ = true;
  }
  void StopLog() { logging_ = false; }
  const std::vector<LogEntry>& Log() const { return log_; }
  // One line per entry: window (by the names given), message name, decoded
  // parameters. Only entries whose message is in `only` when it is given.
  std::string Describe(const std::vector<uint32_t>& only = {}) const;
  void Name(WindowHandle window, std::string name);

  // Class, id, rectangles, style and state of every window, with focus,
  // active window, capture and cursor.
  std::string DumpTree() const;
  // Writes the part of the back buffer that shows `window` (its whole
  // window rectangle) as a PNG; children can be outlined in red.
  bool SavePng(WindowHandle window, const std::string& path, bool outlineChildren = false) const;

  HeadlessDisplay& Display() { return display_; }

 private:
  void OnMessageStart(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                      int depth) override;
  void OnMessageResult(intptr_t result) override;
  RawInput At(RawInput::Kind kind) const;
  std::string NameOf(WindowHandle window) const;
  void DumpWindow(std::string& out, WindowHandle window, int indent) const;

  WindowSystem& windows_;
  HeadlessDisplay& display_;
  ManualClockSource* clock_;
  int32_t x_ = 0;
  int32_t y_ = 0;
  std::vector<LogEntry> log_;
  // Log entries of the calls in progress, innermost last (-1: not logged).
  std::vector<ptrdiff_t> open_;
  bool logging_ = false;
  std::vector<std::pair<WindowHandle, std::string>> names_;
  bool quitSeen_ = false;
  int32_t quitCode_ = 0;
};

// The customary name of a message number ("WM_SIZE"), or its hex value.
std::string MessageName(uint32_t message);

}  // namespace bh::platform
