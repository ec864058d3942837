#pragma once
// A display that exists only in memory: monitors, frame extents, a queue of
// raw input, a clipboard, beeps and message boxes. Every window test runs on it; the
// HeadlessDriver feeds it. Main thread only.
#include <deque>
#include <string>
#include <vector>

#include "winsys/window/DisplayBackend.h"

namespace bh::platform {

class HeadlessDisplay final : public DisplayBackend {
 public:
  struct MessageBoxShown {
    WindowHandle owner = 0;
    std::u16string text;
    std::u16string caption;
    uint32_t type = 0;
  };

  // One monitor of 1920x1080 with a work area of 1920x1040; a captioned
  // frame of 4 pixels with 27 at the top.
  HeadlessDisplay();

  void SetMonitors(std::vector<MonitorArea> monitors) { monitors_ = std::move(monitors); }
  void SetCaptionExtents(FrameExtents extents) { caption_ = extents; }
  void SetThickFrameExtents(FrameExtents extents) { thick_ = extents; }
  void Push(const RawInput& input) { input_.push_back(input); }
  void SetTrayAvailable(bool available) { tray_ = available; }
  // Another program puts text on the clipboard.
  void SetClipboardFromOutside(std::u16string text) { clipboard_ = std::move(text); }
  // What the clipboard holds, and how often the program wrote and read it.
  const std::u16string& Clipboard() const { return clipboard_; }
  size_t ClipboardWrites() const { return clipboardWrites_; }
  size_t ClipboardReads() const { return clipboardReads_; }
  // Message boxes as the window system's own dialogs instead of scripted
  // answers.
  void SetShowsDialogs(bool shows) { dialogs_ = shows; }
  bool ShowsDialogs() override { return dialogs_; }
  // Answers for the next message boxes, in order; IDOK when none is left.
  void ScriptMessageBoxAnswer(int32_t answer) { answers_.push_back(answer); }

  const std::vector<uint32_t>& Beeps() const { return beeps_; }
  const std::vector<MessageBoxShown>& MessageBoxes() const { return boxes_; }
  ObjectHandle CursorShape() const { return cursor_; }
  size_t PresentCount() const { return presents_; }
  // How often the notification area's icons changed.
  size_t TrayChanges() const { return trayChanges_; }

  std::vector<MonitorArea> Monitors() override { return monitors_; }
  FrameExtents ExtentsFor(uint32_t style, uint32_t exStyle) override;
  bool HasRawInput() override { return !input_.empty(); }
  bool TakeRawInput(RawInput& out) override;
  void Present(WindowHandle, const RECT&) override { ++presents_; }
  void SetCursorShape(ObjectHandle cursor) override { cursor_ = cursor; }
  bool TrayAvailable() override { return tray_; }
  void TrayChanged() override { ++trayChanges_; }
  void WriteClipboardText(const std::u16string& text) override {
    clipboard_ = text;
    ++clipboardWrites_;
  }
  std::u16string ReadClipboardText() override {
    ++clipboardReads_;
    return clipboard_;
  }
  void Beep(uint32_t type) override { beeps_.push_back(type); }
  int32_t MessageBox(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
                     uint32_t type) override;

 private:
  std::vector<MonitorArea> monitors_;
  FrameExtents caption_{4, 27, 4, 4};
  FrameExtents thick_{4, 4, 4, 4};
  std::deque<RawInput> input_;
  std::deque<int32_t> answers_;
  std::vector<uint32_t> beeps_;
  std::vector<MessageBoxShown> boxes_;
  ObjectHandle cursor_ = 0;
  size_t presents_ = 0;
  size_t trayChanges_ = 0;
  std::u16string clipboard_;
  size_t clipboardWrites_ = 0;
  size_t clipboardReads_ = 0;
  bool tray_ = true;
  bool dialogs_ = false;
};

}  // namespace bh::platform
