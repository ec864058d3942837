#include "files/jobs/FileJobRetry.h"

#include <memory>

#include "base/misc/Random.h"
#include "core/app/Application.h"
#include "core/time/Clock.h"
#include "files/error/FileError.h"
#include "files/jobs/FileJobQueue.h"

namespace bh {
namespace {

RetryTimer& CurrentTimer() {
  static RetryTimer timer;
  return timer;
}

CancelCallable StartRetryTimer(uint32_t delayMs, std::function<void()> task) {
  if (const RetryTimer& timer = CurrentTimer()) return timer(delayMs, std::move(task));
  return GetApplication().ScheduleAt(MonotonicNanoseconds() + uint64_t(delayMs) * 1'000'000u, std::move(task));
}

struct RetriedOperation {
  FileTry start;
  std::function<void(uint32_t)> deliver;
  uint32_t attempt = 0;
  // The slot of the handle the caller holds, that of the first try queued.
  CancelSlotPtr slot;
};

void QueueTry(const std::shared_ptr<RetriedOperation>& operation);

void OnTryEnded(const std::shared_ptr<RetriedOperation>& operation, uint32_t error) {
  if (operation->attempt <= kLastRetriedAttempt && IsRetriedFileError(error)) {
    operation->slot->Set(StartRetryTimer(NextRetryPauseMs(), [operation] {
      operation->slot->Clear();
      ++operation->attempt;
      QueueTry(operation);
    }));
    return;
  }
  operation->slot->Clear();
  std::function<void(uint32_t)> deliver = std::move(operation->deliver);
  operation->start = nullptr;
  deliver(error);
}

void QueueTry(const std::shared_ptr<RetriedOperation>& operation) {
  CancelHandle handle = EnqueueFileJob([operation](FileJobDone done) -> CancelHandle {
    return operation->start([operation, done = std::move(done)](uint32_t error) {
      // The next queued job starts before anything else happens.
      done();
      OnTryEnded(operation, error);
    });
  });
  if (!operation->slot) {
    operation->slot = handle.Slot();
  } else {
    operation->slot->Set(std::move(handle));
  }
}

}  // namespace

bool IsRetriedFileError(uint32_t error) {
  switch (error) {
    case file_error::kAccessDenied:
    case file_error::kNotReady:
    case file_error::kSharingViolation:
    case file_error::kLockViolation:
      return true;
    default:
      return false;
  }
}

uint32_t NextRetryPauseMs() { return kRetryPauseMinMs + Random32() % kRetryPauseSpreadMs; }

void SetRetryTimer(RetryTimer timer) { CurrentTimer() = std::move(timer); }

CancelHandle RunQueuedWithRetries(FileTry start, std::function<void(uint32_t error)> deliver, uint32_t attempt) {
  auto operation = std::make_shared<RetriedOperation>();
  operation->start = std::move(start);
  operation->deliver = std::move(deliver);
  operation->attempt = attempt;
  QueueTry(operation);
  return CancelHandle(operation->slot);
}

}  // namespace bh
