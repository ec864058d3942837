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

// Like PostTask, with a withdrawal: calling the returned callable on the
// queue's thread takes the task out of the queue, so that `fn` never runs,
// and destroys `fn` there. Calling it once `fn` has started or run, or a
// second time, changes nothing.
std::function<void()> PostCancellableTask(MainLoopQueue& queue, std::function<void()> fn);
// The same on the normal queue of the process's application.
std::function<void()> PostCancellableToMainThread(std::function<void()> fn);

}  // namespace bh
