#pragma once
// Posting a callable to the main thread without writing a task class.
#include <functional>

namespace bh {

class MainLoopQueue;

// Any thread: runs `fn` once on the main thread from `queue`. A posting made
// this way cannot be withdrawn; use a task object of your own for that.
void PostTask(MainLoopQueue& queue, std::function<void()> fn);
// The same on the normal queue of the process's application.
void PostToMainThread(std::function<void()> fn);

}  // namespace bh
