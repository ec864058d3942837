#include "core/time/ClockSampler.h"

#include <functional>
#include <memory>

#include "core/app/Application.h"
#include "core/time/Clock.h"

namespace bh {
namespace {

using StopFunction = std::function<void()>;

// Calls the shared stop function of the sampler, which always holds the way
// to stop whatever is pending: the first task, a scheduled run, or the run in
// progress. Destroyed at exit without being called.
StopFunction gStop;

void RunSample(Application& app, const std::shared_ptr<StopFunction>& stop, uint64_t period) {
  auto stopped = std::make_shared<bool>(false);
  *stop = [stopped] { *stopped = true; };
  SampleWallClock();
  if (*stopped) {
    *stop = [] {};
    return;
  }
  *stop = app.ScheduleAt(MonotonicNanoseconds() + period,
                         [&app, stop, period] { RunSample(app, stop, period); });
}

class SamplerTask final : public PostedTask {
 public:
  SamplerTask(Application& app, std::shared_ptr<StopFunction> stop, uint64_t period)
      : PostedTask(&app.GetHighQueue()), app_(app), stop_(std::move(stop)), period_(period) {}
  void Run() override {
    RunSample(app_, stop_, period_);
    delete this;
  }

 private:
  Application& app_;
  std::shared_ptr<StopFunction> stop_;
  uint64_t period_;
};

[[maybe_unused]] const bool kRegistered = [] {
  AddStartupHook(ClockSampler::kStartupHookKey, [] { ClockSampler::Start(GetApplication()); });
  AddLoopExitHook(ClockSampler::kLoopExitHookKey, [] { ClockSampler::Stop(); });
  return true;
}();

}  // namespace

void ClockSampler::Start(Application& app) {
  SampleWallClock();
  auto stop = std::make_shared<StopFunction>();
  auto* task = new SamplerTask(app, stop, kPeriodNanoseconds);
  task->Post();
  // A still-queued task leaves its queue when destroyed.
  *stop = [task] { delete task; };
  gStop = [stop] { (*stop)(); };
}

void ClockSampler::Stop() {
  if (!gStop) return;
  StopFunction stop = std::move(gStop);
  gStop = nullptr;
  stop();
}

bool ClockSampler::IsRunning() { return bool(gStop); }

}  // namespace bh
