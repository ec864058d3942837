#pragma once
// The window system on an X server, through Xlib. Top-level windows and
// popups become X windows the size of their client area that show the
// window system's back buffer (children exist only in the window table);
// pointer and key events become raw input; the window manager's moves,
// closes and focus changes, other programs' clipboard requests, file drops
// (XDND) and the notification area (XEmbed) come in as display events that
// are handled in their turn on the main loop.
//
// Threads: everything on the thread that owns the message queue. The
// input calls (HasRawInput, TakeRawInput) run under the queue's lock and
// only read the connection; the rest runs with no lock held.
//
// The X headers stay in the backend's own source files.
#include <memory>
#include <string>

#include "winsys/window/DisplayBackend.h"

namespace bh::platform {

class X11Display final : public DisplayBackend {
 public:
  // Connects to `name` (nullptr: $DISPLAY); nullptr when that fails.
  static std::unique_ptr<X11Display> Open(const char* name = nullptr);
  ~X11Display() override;
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  // The X window that shows a top-level window (0: none yet).
  unsigned long NativeWindow(WindowHandle window) const;
  // The X window of a notification-area icon (0: none docked or waiting).
  unsigned long NativeTrayWindow(WindowHandle window, uint32_t id) const;
  // Sends out what is buffered and waits until the server handled it.
  void Sync();

  void Attach(WindowSystem* windows) override;
  void HandleDisplayEvent() override;
  std::vector<MonitorArea> Monitors() override;
  FrameExtents ExtentsFor(uint32_t style, uint32_t exStyle) override;
  int Descriptor() override;
  bool HasRawInput() override;
  bool TakeRawInput(RawInput& out) override;
  void TopLevelChanged(WindowHandle window) override;
  void TopLevelDestroyed(WindowHandle window) override;
  void Present(WindowHandle window, const RECT& area) override;
  void Activate(WindowHandle window) override;
  void CaptureChanged(WindowHandle window) override;
  void SetCursorShape(ObjectHandle cursor) override;
  void WriteClipboardText(const std::u16string& text) override;
  std::u16string ReadClipboardText() override;
  bool TrayAvailable() override;
  void TrayChanged() override;
  bool TrayIconArea(WindowHandle window, uint32_t id, RECT& out) override;
  void Beep(uint32_t type) override;
  bool ShowsDialogs() override { return true; }
  int32_t MessageBox(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
                     uint32_t type) override;

  struct State;

 private:
  explicit X11Display(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

// The display the program runs on: the X server named by $DISPLAY unless
// `headless` is asked for or no server answers; then an in-memory one.
std::unique_ptr<DisplayBackend> OpenDisplayBackend(bool headless);

}  // namespace bh::platform
