#pragma once
// The one message loop of message boxes, menus and dialogs.
#include <functional>

namespace bh::platform {

class MessageQueue;

// Gets and dispatches messages of `queue` until `done` answers true; `done`
// is asked before each message. A quit message ends the loop early and is
// posted again, so that the loop around this one ends as well. Returns false
// when a quit message ended it.
bool RunModalLoop(MessageQueue& queue, const std::function<bool()>& done);

}  // namespace bh::platform
