#pragma once
// SIGTERM and SIGINT as messages: while watched, either signal becomes one
// message to a window of a message queue, so that the program ends through
// its normal exit path instead of dying in the middle of its work.
#include <cstdint>

#include "platform/Message.h"

namespace bh::platform {

class MessageQueue;

void WatchTerminationSignals(MessageQueue& queue, WindowHandle window, uint32_t messageId);
// Puts the default actions back: a later signal ends the process at once.
void StopWatchingTerminationSignals(MessageQueue& queue);

// The signal caught since the last take, or 0. Used by the watched queue.
bool HasPendingTerminationSignal();
int TakePendingTerminationSignal();

}  // namespace bh::platform
