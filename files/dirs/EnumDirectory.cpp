#include "files/dirs/EnumDirectory.h"

#include <memory>
#include <utility>

#include "core/app/ThreadPool.h"
#include "core/usage/AllocCategoryScope.h"
#include "core/usage/UsageCounters.h"
#include "core/usage/UsageTag.h"
#include "files/dirs/DirectorySearch.h"
#include "files/error/FileError.h"
#include "files/log/FileLog.h"
#include "files/system/FileUsageScope.h"
#include "files/system/FileWorkerPools.h"

namespace bh {
namespace {

constexpr uint8_t kDirectoryUsage = 15;

// One listing. Its steps run one at a time: a job on a worker, then its
// result on the main thread, which posts the next job only when the caller
// asks for the next batch. A job's worker is the only one to touch the
// search while the job runs; the main thread touches it only between jobs.
template <class Item>
class Enumeration : public std::enable_shared_from_this<Enumeration<Item>> {
 public:
  using Completion = std::function<void(std::vector<Item>, uint32_t, EnumContinuation)>;

  Enumeration(HiddenEntries hidden, uint64_t limit, Completion completion)
      : hidden_(hidden),
        limit_(limit == 0 ? 1 : limit),
        completion_(std::make_shared<Completion>(std::move(completion))),
        callerTag_(GetUsageTag()) {}
  ~Enumeration() {
    if (openSearch_) openSearch_();
  }
  Enumeration(const Enumeration&) = delete;
  Enumeration& operator=(const Enumeration&) = delete;

  CancelCallable Start(const ComponentPath& path) {
    if (IsFileLogOn()) FileLog("EnumDirectory(%s)", JoinPath(path).c_str());
    auto self = this->shared_from_this();
    ThreadPool::JobCancel job = GetFileSystemPool().Post([self, path]() -> ThreadPool::Result {
      AllocCategoryScope scope(kFileUsageCategory, kDirectoryUsage);
      std::unique_ptr<DirectorySearch> search;
      const uint32_t error = DirectorySearch::Open(path, self->hidden_, search);
      if (search) {
        // The reading and the open search count for whoever asked.
        AllocCategoryScope caller(uint8_t(self->callerTag_ & 0xFF), uint8_t(self->callerTag_ >> 8));
        CountFileSystemQuery(search->ReadCost());
        self->openSearch_ = TrackDirectoryEnumeration();
      }
      self->search_ = std::move(search);
      return [self, error] { self->OnFirstSearch(error); };
    });
    // A job that a worker has taken is left to finish; its result then finds
    // the listing cancelled and closes the folder.
    slot_.Set([job] { job(ThreadPool::kCancelTest); });
    return [self] { self->Cancel(); };
  }

 private:
  void OnFirstSearch(uint32_t error) {
    AllocCategoryScope scope(kFileUsageCategory, kDirectoryUsage);
    if (!completion_) {
      search_.reset();
      return;
    }
    if (error != 0) {
      if (IsFileLogOn()) FileLog("EnumDirectory FindFirstFile fail e=%u", error);
      slot_.Clear();
      Deliver({}, error, {}, Batch::Final);
      return;
    }
    if (IsFileLogOn()) FileLog("EnumDirectory FindFirstFile OK");
    PostNextSearch();
  }

  void PostNextSearch() {
    auto self = this->shared_from_this();
    ThreadPool::JobCancel job = GetFileSystemPool().Post([self]() -> ThreadPool::Result {
      AllocCategoryScope scope(kFileUsageCategory, kDirectoryUsage);
      std::vector<Item> batch;
      const uint32_t error = self->search_ ? self->Next(batch) : file_error::kInvalidHandle;
      return [self, batch = std::move(batch), error]() mutable { self->OnBatch(std::move(batch), error); };
    });
    // In this listing's own slot, as below: neither can outlive the listing.
    slot_.Set([this, job] {
      // Removed before any worker took it: nothing else will close the folder.
      if (job(ThreadPool::kCancelTest) == 0) search_.reset();
    });
  }

  uint32_t Next(std::vector<std::string>& batch) { return search_->NextNames(limit_, batch); }
  uint32_t Next(std::vector<DirectoryEntry>& batch) { return search_->NextEntries(limit_, batch); }

  void OnBatch(std::vector<Item> batch, uint32_t error) {
    AllocCategoryScope scope(kFileUsageCategory, kDirectoryUsage);
    if (!completion_) {
      search_.reset();
      return;
    }
    if (IsFileLogOn()) {
      FileLog("EnumDirectory callback h=%x c=%u e=%u", search_ ? static_cast<unsigned>(search_->Descriptor()) : 0u,
              static_cast<unsigned>(batch.size()), error);
    }
    if (error == 0 && batch.size() >= limit_) {
      slot_.Set([this] { search_.reset(); });
      auto self = this->shared_from_this();
      auto used = std::make_shared<bool>(false);
      EnumContinuation next = [self, used] {
        if (*used || !self->completion_) return;
        *used = true;
        self->PostNextSearch();
      };
      Deliver(std::move(batch), 0, std::move(next), Batch::More);
      return;
    }
    search_.reset();
    slot_.Clear();
    Deliver(std::move(batch), error, {}, Batch::Final);
  }

  enum class Batch { More, Final };

  void Deliver(std::vector<Item> batch, uint32_t error, EnumContinuation next, Batch kind) {
    // The completion stays alive until it returns, even when it cancels.
    std::shared_ptr<Completion> completion = completion_;
    // After the last batch nothing more is delivered; letting go of the
    // completion also frees whatever it holds (often this listing's handle).
    if (kind == Batch::Final) completion_.reset();
    (*completion)(std::move(batch), error, std::move(next));
  }

  void Cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    if (IsFileLogOn()) FileLog("EnumDirectory cancelled");
    slot_.Cancel();
    completion_.reset();
  }

  const HiddenEntries hidden_;
  const uint64_t limit_;
  std::shared_ptr<Completion> completion_;
  CancelSlot slot_;
  std::unique_ptr<DirectorySearch> search_;
  bool cancelled_ = false;
  const uint16_t callerTag_;
  // Releases the open search's count in the caller's usage, once.
  std::function<void()> openSearch_;
};

template <class Item, class Completion>
CancelCallable StartEnumeration(const ComponentPath& path, HiddenEntries hidden, uint64_t limit,
                              Completion completion) {
  auto enumeration = std::make_shared<Enumeration<Item>>(hidden, limit, std::move(completion));
  return enumeration->Start(path);
}

}  // namespace

CancelCallable EnumDirectory(const ComponentPath& path, HiddenEntries hidden, uint64_t batchLimit,
                           EnumNamesCompletion completion) {
  return StartEnumeration<std::string>(path, hidden, batchLimit, std::move(completion));
}

CancelCallable EnumDirectory(const ComponentPath& path, HiddenEntries hidden, uint64_t batchLimit,
                           EnumEntriesCompletion completion) {
  return StartEnumeration<DirectoryEntry>(path, hidden, batchLimit, std::move(completion));
}

}  // namespace bh
