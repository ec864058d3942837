#include "onion/directory/DirectoryJob.h"

#include <memory>
#include <utility>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"

namespace bh {

namespace {

struct JobState : std::enable_shared_from_this<JobState> {
  uint64_t period = 0;
  std::function<void(const JobCancel&)> body;
  JobCancel handle;
  JobCancel pending;  // withdraws the posted first run or the armed timer
  bool cancelled = false;

  void Run() {
    pending = nullptr;
    if (cancelled) return;
    // The body may end the job (and drop the last outside reference).
    std::shared_ptr<JobState> hold = shared_from_this();
    body(handle);
    if (cancelled) {
      body = nullptr;
      handle = nullptr;
      return;
    }
    pending = GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + period, [hold] { hold->Run(); });
  }
};

}  // namespace

JobCancel StartDirectoryJob(uint64_t periodNanoseconds, std::function<void(const JobCancel& cancel)> body) {
  auto state = std::make_shared<JobState>();
  state->period = periodNanoseconds;
  state->body = std::move(body);
  std::weak_ptr<JobState> weak = state;
  state->handle = [weak] {
    std::shared_ptr<JobState> job = weak.lock();
    if (!job || job->cancelled) return;
    job->cancelled = true;
    if (JobCancel pending = std::exchange(job->pending, nullptr)) pending();
  };
  state->pending = PostCancellableTask(GetNetworkApplication().GetNormalQueue(), [state] { state->Run(); });
  return state->handle;
}

}  // namespace bh
