#pragma once
// The process-wide table of window handles: each handle names a message
// handler and the queue whose thread owns it. A hidden message window is such
// a handle with no screen window behind it.
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/Message.h"

namespace bh::platform {

class MessageQueue;

class WindowTable {
 public:
  struct Entry {
    WindowProc proc = nullptr;
    void* context = nullptr;
    MessageQueue* queue = nullptr;
  };

  static WindowTable& Get();

  WindowHandle Create(MessageQueue& queue, WindowProc proc, void* context);
  // Returns false when the handle names no window.
  bool Destroy(WindowHandle window);
  // Copies the entry of `window`; false when it does not exist.
  bool Find(WindowHandle window, Entry& entry) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<WindowHandle, Entry> windows_;
  WindowHandle next_ = 0x10000;
};

}  // namespace bh::platform
