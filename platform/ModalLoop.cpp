#include "platform/ModalLoop.h"

#include "platform/MessageQueue.h"

namespace bh::platform {

bool RunModalLoop(MessageQueue& queue, const std::function<bool()>& done) {
  while (!done()) {
    Message message;
    if (!queue.Get(message)) {
      queue.PostQuit(int32_t(intptr_t(message.wParam)));
      return false;
    }
    queue.Dispatch(message);
  }
  return true;
}

}  // namespace bh::platform
