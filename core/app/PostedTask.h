#pragma once
// A unit of work for a queue's thread. Producers on any thread push a task
// into its owner queue; the queue's thread takes it out and runs it. The
// queue never frees a task: a task that runs once deletes itself in Run.
#include <atomic>

namespace bh {

class TaskQueue;

class PostedTask {
 public:
  explicit PostedTask(TaskQueue* owner = nullptr) noexcept : owner_(owner) {}
  // A task still queued leaves its queue, so it never runs. A queued task
  // must therefore be destroyed on its queue's thread.
  virtual ~PostedTask();
  PostedTask(const PostedTask&) = delete;
  PostedTask& operator=(const PostedTask&) = delete;

  // Called after the task has left its queue: it may push itself again or
  // delete itself.
  virtual void Run() = 0;

  TaskQueue* GetOwner() const noexcept { return owner_; }
  // Set before the first push and never while queued.
  void SetOwner(TaskQueue* owner) noexcept { owner_ = owner; }
  bool IsQueued() const noexcept { return queued_.load(std::memory_order_acquire); }

  // Pushes the task into its owner (any thread).
  void Post();

 private:
  friend class TaskQueue;

  TaskQueue* owner_;
  PostedTask* newer_ = nullptr;
  PostedTask* older_ = nullptr;  // also the producer stack's link
  std::atomic<bool> queued_{false};
  bool inRunList_ = false;  // queue thread only
};

}  // namespace bh
