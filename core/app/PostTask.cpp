#include "core/app/PostTask.h"

#include <memory>

#include "core/app/Application.h"

namespace bh {
namespace {

class FunctionTask final : public PostedTask {
 public:
  FunctionTask(MainLoopQueue& queue, std::function<void()> fn) : PostedTask(&queue), fn_(std::move(fn)) {}
  void Run() override {
    std::function<void()> fn = std::move(fn_);
    delete this;
    fn();
  }

 private:
  std::function<void()> fn_;
};

// A task that its withdrawal can find: it holds itself while queued, and the
// withdrawal holds it only weakly, so a task that ran is simply gone.
class CancellableTask final : public PostedTask {
 public:
  CancellableTask(MainLoopQueue& queue, std::function<void()> fn) : PostedTask(&queue), fn_(std::move(fn)) {}

  static std::function<void()> Post(MainLoopQueue& queue, std::function<void()> fn) {
    auto task = std::make_shared<CancellableTask>(queue, std::move(fn));
    std::weak_ptr<CancellableTask> weak = task;
    CancellableTask* raw = task.get();
    raw->self_ = std::move(task);
    queue.Push(raw);
    return [weak = std::move(weak)] {
      if (std::shared_ptr<CancellableTask> task = weak.lock()) {
        // The last owner after this: the destructor takes the task out of
        // its queue (it is still queued, since Run drops self_ first).
        task->self_.reset();
      }
    };
  }

  void Run() override {
    std::function<void()> fn = std::move(fn_);
    std::shared_ptr<CancellableTask> self = std::move(self_);
    self.reset();  // frees the task; nothing of it is touched below
    fn();
  }

 private:
  std::function<void()> fn_;
  std::shared_ptr<CancellableTask> self_;
};

}  // namespace

void PostTask(MainLoopQueue& queue, std::function<void()> fn) {
  queue.Push(new FunctionTask(queue, std::move(fn)));
}

void PostToMainThread(std::function<void()> fn) { PostTask(GetApplication().GetNormalQueue(), std::move(fn)); }

std::function<void()> PostCancellableTask(MainLoopQueue& queue, std::function<void()> fn) {
  return CancellableTask::Post(queue, std::move(fn));
}

std::function<void()> PostCancellableToMainThread(std::function<void()> fn) {
  return PostCancellableTask(GetApplication().GetNormalQueue(), std::move(fn));
}

}  // namespace bh
