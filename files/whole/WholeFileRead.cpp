#include "files/whole/WholeFileRead.h"

#include <memory>
#include <utility>

#include "core/app/PostTask.h"
#include "core/object/HashName.h"
#include "core/object/PropertyMap.h"
#include "core/object/Value.h"
#include "core/time/Clock.h"
#include "core/usage/UsageTag.h"
#include "files/jobs/FileJobRetry.h"
#include "files/system/AsyncFile.h"
#include "files/system/File.h"
#include "files/whole/FileReadCache.h"

namespace bh {
namespace {

// Each step of an operation runs under the usage tag of the caller that
// started it.
void RestoreUsageTag(uint16_t tag) {
  if (UsageTagsOn()) SetUsageTag(tag & 0xFF, tag >> 8);
}

struct ReadOperation {
  CancelSlotPtr slot = MakeCancelSlot();
  uint16_t callerTag = GetUsageTag();
  uint64_t offset = 0;
  uint64_t limit = 0;
  InterfacePtr<IAsyncFile> file;
  WholeReadCompletion completion;

  void Finish(std::string data, uint32_t error) {
    slot->Clear();
    file = nullptr;
    WholeReadCompletion deliver = std::move(completion);
    deliver(std::move(data), error);
  }
};

void ReadOpenFile(const std::shared_ptr<ReadOperation>& operation) {
  operation->slot->Set(operation->file->Read(
      operation->limit, true, [operation](std::string data, uint32_t error) {
        RestoreUsageTag(operation->callerTag);
        operation->file->Close();
        operation->Finish(std::move(data), error);
      }));
}

uint32_t NowMs() { return uint32_t(MonotonicMilliseconds()); }

}  // namespace

CancelHandle ReadFileAsync(const ComponentPath& path, uint64_t offset, uint64_t limit, ReadSharing sharing,
                           WholeReadCompletion completion) {
  auto operation = std::make_shared<ReadOperation>();
  operation->offset = offset;
  operation->limit = limit;
  operation->completion = std::move(completion);
  CancelHandle handle(operation->slot);
  operation->slot->Set(AsyncFile::Setup(
      path, sharing == ReadSharing::DenyWriters ? "r" : "ro",
      [operation](InterfacePtr<IAsyncFile> file, uint32_t error) {
        RestoreUsageTag(operation->callerTag);
        if (error != 0) {
          operation->Finish(std::string(), error);
          return;
        }
        operation->file = std::move(file);
        if (operation->offset == 0) {
          ReadOpenFile(operation);
          return;
        }
        operation->slot->Set(operation->file->Seek(int64_t(operation->offset), -1, [operation](uint32_t error) {
          RestoreUsageTag(operation->callerTag);
          // A failed seek releases the file without an explicit Close.
          if (error != 0) {
            operation->Finish(std::string(), error);
            return;
          }
          ReadOpenFile(operation);
        }));
      }));
  return handle;
}

CancelHandle ReadFileQueued(const ComponentPath& path, uint64_t offset, uint64_t limit, uint32_t attempt,
                            WholeReadCompletion completion) {
  auto data = std::make_shared<std::string>();
  return RunQueuedWithRetries(
      [path, offset, limit, data](std::function<void(uint32_t)> finished) {
        return ReadFileAsync(path, offset, limit, ReadSharing::DenyWriters,
                             [data, finished = std::move(finished)](std::string read, uint32_t error) {
                               *data = std::move(read);
                               finished(error);
                             });
      },
      [data, completion = std::move(completion)](uint32_t error) { completion(std::move(*data), error); }, attempt);
}

CancelHandle ReadFileCached(const ComponentPath& path, uint64_t offset, uint64_t limit,
                            WholeReadCompletion completion) {
  if (IsFileReadCachingOn()) {
    FileReadCache& cache = GetFileReadCache();
    cache.CountCall(NowMs());
    if (const std::string* hit = cache.Find(FileReadCache::Key{path, offset, limit})) {
      CancelSlotPtr slot = MakeCancelSlot();
      slot->Set(PostCancellableToMainThread(
          [data = *hit, completion = std::move(completion)]() mutable { completion(std::move(data), 0); }));
      return CancelHandle(std::move(slot));
    }
  }
  return ReadFileQueued(path, offset, limit, 0,
                        [key = FileReadCache::Key{path, offset, limit}, completion = std::move(completion)](
                            std::string data, uint32_t error) mutable {
                          if (error == 0 && IsFileReadCachingOn()) GetFileReadCache().Store(std::move(key), data, NowMs());
                          completion(std::move(data), error);
                        });
}

std::string ReadFileSync(const ComponentPath& path, uint64_t offset, uint64_t limit) {
  PropertyMap properties;
  properties.SetById(BH_ID("name"), Value(StringList(path)));
  // No "options": the file opens with no letters, for reading.
  InterfacePtr<IFile> file = CreateFileObject(std::move(properties));
  if (offset != 0) file->Seek(int64_t(offset), -1);
  return file->Read(limit, true);
}

}  // namespace bh
