#pragma once
// A task queue drained by a thread of its own. The thread starts with the
// first task posted, sleeps while the queue is empty, and ends with Stop
// (which drops what is still queued) or Finish (which runs it first); a
// later post starts a new thread.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/app/TaskQueue.h"

namespace bh {

class WorkerQueue final : public TaskQueue {
 public:
  WorkerQueue() noexcept = default;
  // Stops the thread, so none outlives its queue.
  ~WorkerQueue() override;

  // Any thread. Ignored while the queue is stopping.
  PostedTask* Push(PostedTask* task) override;
  // Any thread: something is queued or the thread is busy with a task.
  bool HasWork();
  // Not on the worker thread. Ends the thread after its current task and
  // takes every queued task out without running it.
  void Stop();
  // Not on the worker thread. Lets the thread run what is queued, then ends
  // it.
  void Finish();
  bool IsStarted();

 private:
  void ThreadMain();

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool finish_ = false;
  bool stop_ = false;
  bool started_ = false;
};

}  // namespace bh
