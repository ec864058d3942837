#include "files/dirs/PollDirectory.h"

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "base/misc/FastHash64.h"
#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/time/Clock.h"
#include "core/usage/UsageCounters.h"
#include "files/dirs/EnumDirectory.h"
#include "files/error/FileError.h"
#include "files/log/FileLog.h"

namespace bh {
namespace {

// An error that arrives as a task unless the operation is stopped first.
CancelCallable PostError(uint32_t code, WatchError error) {
  auto pending = std::make_shared<WatchError>(std::move(error));
  PostToMainThread([pending, code] {
    if (!*pending) return;
    WatchError report = std::move(*pending);
    *pending = nullptr;
    report(code);
  });
  return [pending] { *pending = nullptr; };
}

class DirectoryPoll : public std::enable_shared_from_this<DirectoryPoll> {
 public:
  DirectoryPoll(ComponentPath path, PollNotification notification, WatchError error)
      : path_(std::move(path)),
        notification_(std::move(notification)),
        error_(std::move(error)),
        openWatch_(TrackDirectoryWatch()) {}
  ~DirectoryPoll() { openWatch_(); }
  DirectoryPoll(const DirectoryPoll&) = delete;
  DirectoryPoll& operator=(const DirectoryPoll&) = delete;

  void StartScan() {
    auto self = shared_from_this();
    scan_.Set(EnumDirectory(path_, HiddenEntries::Exclude, kPollBatchLimit,
                            [self](std::vector<std::string> names, uint32_t error, EnumContinuation next) {
                              self->OnBatch(std::move(names), error, std::move(next));
                            }));
    // In this poll's own slot: it cannot outlive the poll.
    step_.Set([this] { scan_.Cancel(); });
  }

  void Stop() {
    if (ended_) return;
    End();
  }

 private:
  void OnBatch(std::vector<std::string> names, uint32_t error, EnumContinuation next) {
    if (error != 0) {
      if (IsFileLogOn()) FileLog("PollDirectory error e=%u", error);
      WatchError report = error_;
      End();
      report(error);
      return;
    }
    for (const std::string& name : names) {
      CountFileSystemQuery(name.size() + kDirectoryListingCost);
      const uint64_t hash = FastHash64(name);
      current_.insert(hash);
      if (previous_.erase(hash) == 0 && !firstScan_) {
        if (IsFileLogOn()) FileLog("PollDirectory notification: %s", name.c_str());
        // Kept alive through a stop from inside it.
        PollNotification notify = notification_;
        notify(name);
        if (ended_) return;
      }
    }
    auto self = shared_from_this();
    if (next) {
      CancelCallable pause =
          GetApplication().AddTimedTask(MonotonicNanoseconds() + kPollBatchPauseNs, [self, next] {
            self->step_.Set([raw = self.get()] { raw->scan_.Cancel(); });
            next();
          });
      // Both in this poll's own slot: neither can outlive the poll.
      step_.Set([this, pause] {
        pause();
        scan_.Cancel();
      });
      return;
    }
    // Names still in the previous set have gone; they are not reported.
    firstScan_ = false;
    previous_ = std::move(current_);
    current_.clear();
    scan_.Clear();
    step_.Set(GetApplication().AddTimedTask(MonotonicNanoseconds() + kPollScanPauseNs,
                                            [self] { self->StartScan(); }));
  }

  // Withdraws what is pending and lets go of the callables (which often
  // hold this poll's own stop callable).
  void End() {
    ended_ = true;
    step_.Cancel();
    scan_.Cancel();
    notification_ = nullptr;
    error_ = nullptr;
  }

  const ComponentPath path_;
  PollNotification notification_;
  WatchError error_;
  std::function<void()> openWatch_;
  CancelSlot step_;
  CancelSlot scan_;
  std::set<uint64_t> previous_;
  std::set<uint64_t> current_;
  bool firstScan_ = true;
  bool ended_ = false;
};

PollNotification AsWatchNotification(WatchNotification notification) {
  return [notification = std::move(notification)](const std::string& name) { notification({name}, false); };
}

}  // namespace

CancelCallable PollDirectory(const ComponentPath& path, uint32_t flags, PollNotification notification,
                             WatchError error) {
  if (flags & kWatchRemovals) return PostError(file_error::kOperationNotSupported, std::move(error));
  if (IsFileLogOn()) FileLog("PollDirectory(%s)", JoinPath(path).c_str());
  auto poll = std::make_shared<DirectoryPoll>(path, std::move(notification), std::move(error));
  poll->StartScan();
  return [poll] { poll->Stop(); };
}

CancelCallable WatchOrPollDirectory(const ComponentPath& path, uint32_t flags, uint32_t mode,
                                    WatchNotification notification, WatchError error) {
  const bool polling = mode == kPollMode || mode == kWatchOrPollMode;
  if (polling && (flags & kWatchSubtree)) return PostError(file_error::kOperationNotSupported, std::move(error));
  if (mode == kPollMode) return PollDirectory(path, flags, AsWatchNotification(std::move(notification)), std::move(error));
  if (mode != kWatchOrPollMode) return WatchDirectory(path, flags, std::move(notification), std::move(error));

  auto slot = MakeCancelSlot();
  WatchError fallback = [slot, path, flags, notification, error](uint32_t code) {
    if (code == file_error::kOperationNotSupported || code == file_error::kInvalidFunction) {
      slot->Set(PollDirectory(path, flags, AsWatchNotification(notification), error));
    } else {
      error(code);
    }
  };
  slot->Set(WatchDirectory(path, flags, std::move(notification), std::move(fallback)));
  return [slot] { slot->Cancel(); };
}

}  // namespace bh
