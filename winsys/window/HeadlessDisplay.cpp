#include "winsys/window/HeadlessDisplay.h"

#include "winsys/window/WindowConstants.h"

namespace bh::platform {

HeadlessDisplay::HeadlessDisplay() {
  monitors_.push_back(MonitorArea{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true});
}

FrameExtents HeadlessDisplay::ExtentsFor(uint32_t style, uint32_t /*exStyle*/) {
  return (style & WS_CAPTION) == WS_CAPTION ? caption_ : thick_;
}

bool HeadlessDisplay::TakeRawInput(RawInput& out) {
  if (input_.empty()) return false;
  out = input_.front();
  input_.pop_front();
  return true;
}

int32_t HeadlessDisplay::MessageBox(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
                                    uint32_t type) {
  boxes_.push_back(MessageBoxShown{owner, text, caption, type});
  if (answers_.empty()) return IDOK;
  const int32_t answer = answers_.front();
  answers_.pop_front();
  return answer;
}

}  // namespace bh::platform
