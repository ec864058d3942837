#include "files/dirs/WatchDirectory.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/app/PostTask.h"
#include "core/usage/UsageCounters.h"
#include "files/dirs/DirectoryWatchThread.h"
#include "files/error/FileError.h"
#include "files/log/FileLog.h"

namespace bh {
namespace {

// Changes waiting for the main thread beyond this many count as one unknown
// change: a caller that far behind rescans anyway.
constexpr size_t kMaxPendingChanges = 4096;

class DirectoryWatch final : public WatchedFolder, public std::enable_shared_from_this<DirectoryWatch> {
 public:
  DirectoryWatch(WatchNotification notification, WatchError error)
      : notification_(std::move(notification)), error_(std::move(error)), openWatch_(TrackDirectoryWatch()) {}
  ~DirectoryWatch() override { openWatch_(); }

  // Watch thread.
  void Publish(std::vector<InotifyWatch::Change> changes, uint32_t error) override {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    if (pending_.size() + changes.size() > kMaxPendingChanges) {
      overflowed_ = true;
      pending_.clear();
    } else if (!overflowed_) {
      for (auto& change : changes) pending_.push_back(std::move(change));
    }
    if (error != 0) endError_ = error;
    if (!deliveryPosted_ && (!pending_.empty() || overflowed_ || endError_ != 0)) {
      deliveryPosted_ = true;
      PostToMainThread([self = shared_from_this()] { self->Deliver(); });
    }
  }

  // Main thread.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      stopped_ = true;
    }
    DirectoryWatchThread::Remove(shared_from_this());
    if (!delivering_) ReleaseCallables();
  }

 private:
  void Deliver() {
    std::vector<InotifyWatch::Change> changes;
    uint32_t error;
    {
      std::lock_guard lock(mutex_);
      deliveryPosted_ = false;
      if (stopped_) return;
      changes.swap(pending_);
      if (overflowed_) changes.assign(1, InotifyWatch::Change{{}, InotifyWatch::Action::Unknown});
      overflowed_ = false;
      error = endError_;
    }
    uint64_t cost = kDirectoryListingCost;
    for (const auto& change : changes) cost += JoinComponents(change.path).size();
    CountFileSystemQuery(cost);
    delivering_ = true;
    for (const auto& change : changes) {
      if (IsFileLogOn()) FileLog("WatchDirectory notification: %s", JoinComponents(change.path).c_str());
      notification_(change.path, change.action == InotifyWatch::Action::Modified);
      if (Stopped()) break;
    }
    delivering_ = false;
    if (error != 0) {
      {
        std::lock_guard lock(mutex_);
        if (stopped_) {
          ReleaseCallables();
          return;
        }
        stopped_ = true;
      }
      if (IsFileLogOn()) FileLog("WatchDirectory error h=%x e=%u", unsigned(Inotify().Descriptor()), error);
      WatchError report = std::move(error_);
      ReleaseCallables();
      if (report) report(error);
      return;
    }
    if (Stopped()) ReleaseCallables();
  }

  bool Stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  // What the callables hold (often this watch's own stop callable) is let
  // go as soon as nothing more can be reported.
  void ReleaseCallables() {
    notification_ = nullptr;
    error_ = nullptr;
  }

  WatchNotification notification_;  // main thread
  WatchError error_;                 // main thread
  bool delivering_ = false;          // main thread
  std::function<void()> openWatch_;

  std::mutex mutex_;
  std::vector<InotifyWatch::Change> pending_;
  bool overflowed_ = false;
  bool deliveryPosted_ = false;
  bool stopped_ = false;
  uint32_t endError_ = 0;
};

// A watch that could not start: its error arrives as a task unless the
// watch is stopped first.
CancelCallable ReportStartFailure(uint32_t code, WatchError error) {
  auto pending = std::make_shared<WatchError>(std::move(error));
  PostToMainThread([pending, code] {
    if (!*pending) return;
    WatchError report = std::move(*pending);
    *pending = nullptr;
    report(code);
  });
  return [pending] { *pending = nullptr; };
}

}  // namespace

CancelCallable WatchDirectory(const ComponentPath& path, uint32_t flags, WatchNotification notification,
                              WatchError error) {
  FileLogLine line;
  if (line.IsOn()) line.Append("WatchDirectory(%s)", JoinPath(path).c_str());
  if (!IsValidComponentPath(path)) {
    line.Append(" ec=%d ", static_cast<int>(file_error::kInvalidName));
    return ReportStartFailure(file_error::kInvalidName, std::move(error));
  }
  auto watch = std::make_shared<DirectoryWatch>(std::move(notification), error);
  const uint32_t code = watch->Inotify().Open(path.empty() ? std::string("/") : JoinPath(path), flags);
  if (code != 0) {
    line.Append(" ec=%d ", static_cast<int>(code));
    return ReportStartFailure(code, std::move(error));
  }
  DirectoryWatchThread::Add(watch);
  return [watch] { watch->Stop(); };
}

bool ReturnTrue() { return true; }

}  // namespace bh
