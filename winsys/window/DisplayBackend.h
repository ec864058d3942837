#pragma once
// What the window system asks of a display: monitors, frame sizes, raw
// input, presentation of top-level buffers, the cursor, the clipboard, beeps
// and message boxes. The headless backend keeps all of it in memory; a display server
// backend presents and reads input from a real screen.
#include <cstdint>
#include <string>
#include <vector>

#include "winsys/window/WindowRecords.h"

namespace bh::platform {

class WindowSystem;

struct MonitorArea {
  RECT monitor;
  RECT work;
  bool primary = false;
};

// Space the frame of a top-level window takes around its client area.
struct FrameExtents {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// Input as the display reports it, before the window system turns it into
// window messages (hit testing, capture, activation, double clicks, keys).
struct RawInput {
  // Display: an event of the display itself (a window moved, a request of
  // another program) that the backend handles when it is dispatched, in
  // its place among the input, through DisplayBackend::HandleDisplayEvent.
  enum class Kind : uint8_t { PointerMove, ButtonDown, ButtonUp, Wheel, HorizontalWheel, KeyDown, KeyUp, Char, Display };
  Kind kind = Kind::PointerMove;
  // Screen position for pointer events.
  int32_t x = 0;
  int32_t y = 0;
  // VK_LBUTTON, VK_RBUTTON or VK_MBUTTON for buttons; the key's VK for keys.
  uint32_t key = 0;
  // Wheel: signed delta, 120 a notch. Keys: a held key's repeat.
  int32_t delta = 0;
  bool repeat = false;
  // The text a key-down produces (one UTF-16 unit, 0 for none).
  char16_t text = 0;
  // Milliseconds of the tick when the event happened.
  uint32_t time = 0;
  // For translated characters: the window of the key-down that made them.
  WindowHandle window = 0;
};

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;

  // The window system that uses the backend (nullptr when it goes away).
  virtual void Attach(WindowSystem* /*windows*/) {}
  // Handles the oldest display event, on the owner thread with no lock held.
  virtual void HandleDisplayEvent() {}

  virtual std::vector<MonitorArea> Monitors() = 0;
  // The frame extents of a top-level window with these styles.
  virtual FrameExtents ExtentsFor(uint32_t style, uint32_t exStyle) = 0;

  // The descriptor to poll for input (-1: none, input appears by itself).
  virtual int Descriptor() { return -1; }
  virtual bool HasRawInput() = 0;
  virtual bool TakeRawInput(RawInput& out) = 0;

  // A top-level window appeared, changed (position, size, visibility,
  // title) or went away. `window` stays valid until TopLevelDestroyed.
  virtual void TopLevelChanged(WindowHandle /*window*/) {}
  virtual void TopLevelDestroyed(WindowHandle /*window*/) {}
  // Part of a top-level's back buffer changed (client coordinates).
  virtual void Present(WindowHandle /*window*/, const RECT& /*area*/) {}

  // The program asks to bring a top-level window to the front and give it
  // the display's focus (the display may refuse).
  virtual void Activate(WindowHandle /*window*/) {}
  // A window holds the mouse (0: nobody does).
  virtual void CaptureChanged(WindowHandle /*window*/) {}

  virtual void SetCursorShape(ObjectHandle /*cursor*/) {}
  // Whether a notification area takes icons now.
  virtual bool TrayAvailable() { return false; }
  // The notification area's icons changed (added, modified, removed).
  virtual void TrayChanged() {}
  // Where an icon shows on the screen; false when the display cannot tell.
  virtual bool TrayIconArea(WindowHandle /*window*/, uint32_t /*id*/, RECT& /*out*/) { return false; }
  // The clipboard's text, shared with other programs. Writing makes the
  // text the clipboard's content; reading answers what it holds now, ours
  // or another program's (empty: no text).
  virtual void WriteClipboardText(const std::u16string& text) = 0;
  virtual std::u16string ReadClipboardText() = 0;
  virtual void Beep(uint32_t type) = 0;
  // Whether message boxes are the window system's own dialogs on this
  // display (else MessageBox below answers them).
  virtual bool ShowsDialogs() { return false; }
  // Shows a message box and returns the button pressed (IDOK, ...).
  virtual int32_t MessageBox(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
                             uint32_t type) = 0;
};

}  // namespace bh::platform
