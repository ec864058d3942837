#pragma once
// A queue of posted tasks with one consumer thread. Producers push onto a
// lock-free stack; the consumer takes the whole stack at once into its run
// list and runs the tasks in the order they were pushed. A queue is itself a
// task: pushed into another queue, running it there runs one of its tasks.
#include <atomic>
#include <thread>

#include "core/app/PostedTask.h"
#include "core/app/ThreadAffinity.h"

namespace bh {

class TaskQueue : public PostedTask {
 public:
  enum class OnDestroy { Detach, RunRemaining };

  explicit TaskQueue(TaskQueue* owner = nullptr, OnDestroy onDestroy = OnDestroy::Detach) noexcept;
  ~TaskQueue() override;

  // Runs one task; if one ran and the queue has an owner, pushes the queue
  // itself into the owner again.
  void Run() override;

  // Any thread. Does nothing if the task is already queued. Returns the
  // previous top of the producer stack.
  virtual PostedTask* Push(PostedTask* task);

  // Queue thread. Takes a queued task out so that it does not run; returns
  // whether it was queued. A push of the task still landing on another
  // thread is waited for, so the task is never left half in the queue.
  bool Cancel(PostedTask* task);
  bool HasWork() const noexcept;
  // Queue thread. Empties the queue without running anything.
  void DetachAll();
  void RunAll();
  // Runs the oldest task unless it is the boundary, the first task that
  // arrived after the last tick. Does not look at the producer stack.
  bool RunOneUnlessBoundary();
  // Takes in what was pushed and lifts the boundary.
  void Tick();
  // Takes in what was pushed and runs the oldest task.
  virtual bool RunOne();

  // Debug builds check that consumer operations run on this thread.
  void SetConsumerThread(std::thread::id id) noexcept { consumer_.Bind(id); }
  std::thread::id GetConsumerThread() const noexcept { return consumer_.Thread(); }

 protected:
  void Transfer();
  // Runs the oldest task of the run list, if any.
  bool RunOldest();
  PostedTask* Oldest() const noexcept { return oldest_; }
  PostedTask* Boundary() const noexcept { return boundary_; }
  void AssertConsumerThread() const;

 private:
  void Unlink(PostedTask* task);

  std::atomic<PostedTask*> stack_{nullptr};
  PostedTask* newest_ = nullptr;
  PostedTask* oldest_ = nullptr;
  PostedTask* boundary_ = nullptr;
  OnDestroy onDestroy_;
  ThreadAffinity consumer_;
};

}  // namespace bh
