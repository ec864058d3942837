#include "files/dirs/DirectoryWatchThread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

#include "files/error/FileError.h"
#include "platform/CrashSignals.h"

namespace bh {
namespace {

class WatchThread {
 public:
  WatchThread() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), thread_(&WatchThread::Run, this) {}

  void Add(std::shared_ptr<WatchedFolder> folder) {
    {
      std::lock_guard lock(mutex_);
      added_.push_back(std::move(folder));
    }
    Wake();
  }
  void Remove(std::shared_ptr<WatchedFolder> folder) {
    {
      std::lock_guard lock(mutex_);
      removed_.push_back(std::move(folder));
    }
    Wake();
  }

 private:
  void Wake() {
    const uint64_t one = 1;
    while (write(wake_, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
  }

  void TakeRequests() {
    uint64_t count;
    while (read(wake_, &count, sizeof(count)) < 0 && errno == EINTR) {
    }
    std::vector<std::shared_ptr<WatchedFolder>> added;
    std::vector<std::shared_ptr<WatchedFolder>> removed;
    {
      std::lock_guard lock(mutex_);
      added.swap(added_);
      removed.swap(removed_);
    }
    for (auto& folder : added) {
      if (std::find(removed.begin(), removed.end(), folder) != removed.end()) continue;
      folder->Inotify().WatchExistingSubfolders();
      active_.push_back(std::move(folder));
    }
    for (const auto& folder : removed) {
      active_.erase(std::remove(active_.begin(), active_.end(), folder), active_.end());
    }
  }

  void Run() {
    platform::PrepareCrashStack();
    std::vector<pollfd>& waits = waits_;
    for (;;) {
      waits.assign(1, pollfd{wake_, POLLIN, 0});
      for (const auto& folder : active_) waits.push_back({folder->Inotify().Descriptor(), POLLIN, 0});
      if (poll(waits.data(), waits.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The folders polled are exactly the first entries of active_; the
      // requests are taken afterwards, so the two stay in step.
      std::vector<std::shared_ptr<WatchedFolder>> ended;
      for (size_t i = 1; i < waits.size(); ++i) {
        if (!(waits[i].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL))) continue;
        const std::shared_ptr<WatchedFolder>& folder = active_[i - 1];
        std::vector<InotifyWatch::Change> changes;
        uint32_t error = folder->Inotify().ReadEvents(changes);
        if (error == 0 && (waits[i].revents & (POLLERR | POLLNVAL))) error = file_error::kInvalidHandle;
        if (error != 0) ended.push_back(folder);
        if (!changes.empty() || error != 0) folder->Publish(std::move(changes), error);
      }
      for (const auto& folder : ended) {
        active_.erase(std::remove(active_.begin(), active_.end(), folder), active_.end());
      }
      if (waits[0].revents & POLLIN) TakeRequests();
    }
  }

  const int wake_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<WatchedFolder>> added_;
  std::vector<std::shared_ptr<WatchedFolder>> removed_;
  std::vector<std::shared_ptr<WatchedFolder>> active_;  // the thread's own
  // The thread's own; a member rather than a local, so that the leak check
  // at exit finds it through the object even when it misses the thread's
  // stack.
  std::vector<pollfd> waits_;
  std::thread thread_;
};

WatchThread& TheThread() {
  // Never destroyed: it waits in poll until the process ends.
  static WatchThread* thread = new WatchThread;
  return *thread;
}

}  // namespace

void DirectoryWatchThread::Add(std::shared_ptr<WatchedFolder> folder) { TheThread().Add(std::move(folder)); }

void DirectoryWatchThread::Remove(std::shared_ptr<WatchedFolder> folder) {
  TheThread().Remove(std::move(folder));
}

}  // namespace bh
