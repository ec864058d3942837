#include "core/app/PostTask.h"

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

}  // namespace

void PostTask(MainLoopQueue& queue, std::function<void()> fn) {
  queue.Push(new FunctionTask(queue, std::move(fn)));
}

void PostToMainThread(std::function<void()> fn) { PostTask(GetApplication().GetNormalQueue(), std::move(fn)); }

}  // namespace bh
