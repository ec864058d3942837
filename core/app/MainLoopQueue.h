#pragma once
// One of the application's five main-thread queues. Besides its own tasks a
// queue may serve tick lists and the timed tasks, in a rotating order, and
// its work ages: a queue that keeps being passed over gets a turn inside the
// next more urgent queue.
#include <atomic>
#include <cstdint>

#include "core/app/TaskQueue.h"

namespace bh {

class Application;

class MainLoopQueue final : public TaskQueue {
 public:
  enum class Kind : uint8_t { Urgent, High, AboveNormal, Normal, Idle };
  // Where the task that one drain ran came from.
  enum class Source : uint8_t { None, Own, Timed, Tick };

  static constexpr int32_t kAgingPasses = 7;

  MainLoopQueue(Application& app, Kind kind);
  ~MainLoopQueue() override;

  // Any thread: queues the task and wakes the main loop if it must.
  PostedTask* Push(PostedTask* task) override;
  bool RunOne() override { return Drain(); }

  // Main thread: runs at most one task; tells whether one ran.
  bool Drain() { return DrainFrom() != Source::None; }
  Source DrainFrom();

  Kind GetKind() const noexcept { return kind_; }
  Application& GetApplication() const noexcept { return app_; }
  int32_t GetAgingCounter() const noexcept { return aging_.load(); }

 private:
  friend class Application;

  // Running it drains its queue once, inside a more urgent queue.
  class DrainTask final : public PostedTask {
   public:
    explicit DrainTask(MainLoopQueue& target) : target_(target) {}
    void Run() override { target_.Drain(); }

   private:
    MainLoopQueue& target_;
  };

  // `now`: the pass's reading of the clock for the timed tasks (0: none
  // waits).
  Source RunNormalSources(uint64_t now);
  Source RunAboveNormalSources();

  Application& app_;
  const Kind kind_;
  std::atomic<int32_t> aging_{0};
  int32_t cascadeDivider_ = 0;
  DrainTask drainTask_{*this};
  uint32_t phase_ = 0;
};

}  // namespace bh
