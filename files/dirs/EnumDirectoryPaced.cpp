#include "files/dirs/EnumDirectoryPaced.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/app/Application.h"
#include "core/time/Clock.h"

namespace bh {
namespace {

constexpr uint32_t kMaxBudget = 10'000'000;
constexpr uint32_t kMinShareMs = 10;

uint32_t ClampBudget(uint32_t budget) { return std::clamp<uint32_t>(budget, 1, kMaxBudget); }

// The time share of a window in milliseconds.
uint32_t ShareMs(uint32_t sharePercent) {
  const uint32_t ms = 10 * std::min<uint32_t>(sharePercent, 100);
  return ms == 0 ? kMinShareMs : ms;
}

uint32_t NowMs() { return static_cast<uint32_t>(MonotonicMilliseconds()); }

class PacedEnumeration : public std::enable_shared_from_this<PacedEnumeration> {
 public:
  PacedEnumeration(PaceSetting share, PaceSetting budget, EnumNamesCompletion completion)
      : share_(std::move(share)),
        budget_(std::move(budget)),
        completion_(std::make_shared<EnumNamesCompletion>(std::move(completion))),
        windowStart_(NowMs()) {}

  CancelCallable Start(const ComponentPath& path, HiddenEntries hidden, uint64_t limit) {
    limit = std::min<uint64_t>(limit, ClampBudget(budget_()));
    auto self = shared_from_this();
    listing_.Set(EnumDirectory(path, hidden, limit,
                               [self](std::vector<std::string> names, uint32_t error, EnumContinuation next) {
                                 self->OnBatch(std::move(names), error, std::move(next));
                               }));
    return [self] { self->Cancel(); };
  }

 private:
  void OnBatch(std::vector<std::string> names, uint32_t error, EnumContinuation next) {
    if (!next) listing_.Clear();
    delivered_ += static_cast<uint32_t>(names.size());
    const uint32_t delay = PacedDeliveryDelay(NowMs() - windowStart_, delivered_, share_(), budget_());
    if (delay == 0) {
      Deliver(std::move(names), error, std::move(next));
      return;
    }
    auto self = shared_from_this();
    timer_.Set(GetApplication().AddTimedTask(
        MonotonicNanoseconds() + uint64_t(delay) * 1'000'000ull,
        [self, names = std::move(names), error, next = std::move(next)]() mutable {
          self->timer_.Clear();
          self->windowStart_ = NowMs();
          self->delivered_ = 0;
          self->Deliver(std::move(names), error, std::move(next));
        }));
  }

  void Deliver(std::vector<std::string> names, uint32_t error, EnumContinuation next) {
    if (!completion_) return;
    std::shared_ptr<EnumNamesCompletion> completion = completion_;
    if (!next) completion_.reset();
    (*completion)(std::move(names), error, std::move(next));
  }

  void Cancel() {
    timer_.Cancel();
    listing_.Cancel();
    completion_.reset();
  }

  PaceSetting share_;
  PaceSetting budget_;
  std::shared_ptr<EnumNamesCompletion> completion_;
  uint32_t windowStart_;
  uint32_t delivered_ = 0;
  CancelSlot timer_;
  CancelSlot listing_;
};

}  // namespace

uint32_t PacedDeliveryDelay(uint32_t elapsedMs, uint32_t delivered, uint32_t sharePercent, uint32_t budget) {
  const uint32_t share = ShareMs(sharePercent);
  if (elapsedMs < share && delivered < ClampBudget(budget)) return 0;
  // The budget ran out first: wait for the window's end; the time share ran
  // out: pause for the rest of a window.
  return elapsedMs < share ? kPaceWindowMs - elapsedMs : kPaceWindowMs - share;
}

CancelCallable EnumDirectoryPaced(const ComponentPath& path, HiddenEntries hidden, uint64_t batchLimit,
                                  PaceSetting share, PaceSetting budget, EnumNamesCompletion completion) {
  auto paced = std::make_shared<PacedEnumeration>(std::move(share), std::move(budget), std::move(completion));
  return paced->Start(path, hidden, batchLimit);
}

}  // namespace bh
