#include "platform/WindowTable.h"

namespace bh::platform {

WindowTable& WindowTable::Get() {
  // Never destroyed: windows may be looked up from exit-time destructors.
  static WindowTable* table = new WindowTable;
  return *table;
}

WindowHandle WindowTable::Create(MessageQueue& queue, WindowProc proc, void* context) {
  std::lock_guard lock(mutex_);
  WindowHandle handle;
  do {
    handle = next_;
    next_ += 2;
    // The numbers at the top are the special handles (message-only parent,
    // topmost, not topmost).
    if (next_ >= 0xFFFFFFF0u) next_ = 0x10000;
  } while (windows_.count(handle) != 0);
  windows_[handle] = Entry{proc, context, &queue};
  return handle;
}

bool WindowTable::Destroy(WindowHandle window) {
  std::lock_guard lock(mutex_);
  return windows_.erase(window) != 0;
}

bool WindowTable::Find(WindowHandle window, Entry& entry) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return false;
  entry = it->second;
  return true;
}

}  // namespace bh::platform
