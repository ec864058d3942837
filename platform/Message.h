#pragma once
// Window messages of the main thread's message queue.
#include <cstdint>

namespace bh::platform {

// Windows are numbered handles in the process's window table; 0 is none.
// Handles are even, at least 0x10000, and not used again until the
// numbering wraps around.
using WindowHandle = uint32_t;

struct Message {
  WindowHandle window = 0;
  uint32_t id = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  // When the message was made (milliseconds of the tick) and where the
  // pointer was then, in screen coordinates; 0 when the poster gave none.
  uint32_t time = 0;
  int32_t x = 0;
  int32_t y = 0;
};

// Message numbers that the platform layer itself produces or understands.
enum MessageId : uint32_t {
  kMsgNull = 0x0000,
  kMsgPaint = 0x000F,
  kMsgQuit = 0x0012,
  kMsgTimer = 0x0113,
  // First number free for the program's own messages.
  kMsgUser = 0x0400,
};

// A window's message handler. `context` is the pointer given when the window
// was created.
using WindowProc = intptr_t (*)(void* context, const Message& message);

}  // namespace bh::platform
