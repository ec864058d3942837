#include "files/system/AsyncFile.h"

#include <unistd.h>

#include <utility>

#include "base/text/NumberText.h"
#include "core/app/PostTask.h"
#include "core/app/ThreadPool.h"
#include "core/lifetime/RefCounted.h"
#include "core/usage/UsageCounters.h"
#include "core/usage/UsageTag.h"
#include "files/error/FileError.h"
#include "files/log/FileLog.h"
#include "files/system/FileUsageScope.h"
#include "files/system/FileWorkerPools.h"
#include "files/system/OpenMode.h"
#include "files/system/OpenSystemFile.h"

namespace bh {
namespace {

// What the open job hands to its completion on the main thread.
struct OpenResult {
  uint16_t callerTag = 0;
  ComponentPath path;
  uint32_t error = 0;
  // Closes an opened descriptor that never reaches a file.
  AsyncFile::DescriptorPtr descriptor;
  AsyncFile::Flags flags;
};

}  // namespace

AsyncFile::Descriptor::~Descriptor() {
  if (fd >= 0) close(fd);
}

CancelCallable AsyncFile::Setup(const ComponentPath& path, std::string_view letters, SetupCompletion completion) {
  FileLogLine line;
  if (line.IsOn()) line.Append("AsyncFile::Setup(%s,%.*s)", JoinPath(path).c_str(), int(letters.size()), letters.data());
  const OpenMode mode(letters);
  if (path.empty()) {
    return PostCancellableToMainThread(
        [completion = std::move(completion)] { completion(nullptr, file_error::kFileNotFound); });
  }
  const uint16_t callerTag = GetUsageTag();
  ThreadPool::JobCancel cancel = GetAsyncFilePool().Post(
      [path, mode, callerTag, completion = std::move(completion)]() mutable -> ThreadPool::Result {
        auto result = std::make_shared<OpenResult>();
        result->callerTag = callerTag;
        result->path = path;
        result->descriptor = std::make_shared<Descriptor>();
        {
          const FileUsageScope usage(kFileUsageOpen);
          if (!IsValidComponentPath(path)) {
            result->error = file_error::kInvalidName;
          } else {
            result->error = OpenSystemFile(JoinPath(path), mode, result->descriptor->fd, result->descriptor->lease);
          }
        }
        // Files on Linux file systems are sparse without asking, so "s" has
        // nothing to do.
        result->flags = Flags{mode.Reads(), mode.Writes(), mode.FlushesOnClose(), mode.FlushesBeforeLMTime()};
        return [result, completion = std::move(completion)] {
          if (UsageTagsOn()) SetUsageTag(result->callerTag & 0xFF, result->callerTag >> 8);
          const int fd = result->descriptor->fd;
          if (IsFileLogOn()) {
            FileLog("AsyncFile::Setup  CB  fd=%s  e=%d", UInt64ToString(uint64_t(int64_t(fd))).c_str(),
                    int32_t(result->error));
          }
          if (result->error != 0) {
            result->descriptor.reset();
            completion(nullptr, result->error);
            return;
          }
          InterfacePtr<IAsyncFile> file(static_cast<IAsyncFile*>(new RefCounted<AsyncFile>(
              std::move(result->path), std::move(result->descriptor), result->flags, TrackOpenFile())));
          completion(std::move(file), 0);
        };
      });
  return [cancel = std::move(cancel)] { cancel(ThreadPool::kCancelWait); };
}

AsyncFile::AsyncFile(ComponentPath path, DescriptorPtr descriptor, Flags flags, std::function<void()> onClose)
    : path_(std::move(path)),
      descriptor_(std::move(descriptor)),
      readable_(flags.readable),
      writable_(flags.writable),
      flushOnClose_(flags.flushOnClose),
      flushBeforeLMTime_(flags.flushBeforeLMTime),
      onClose_(std::move(onClose)) {}

AsyncFile::~AsyncFile() { Close(); }

void* AsyncFile::Cast(InterfaceId id) {
  if (id == IAsyncFile::kId) return static_cast<IAsyncFile*>(this);
  if (id == IAsyncStrm::kId) return static_cast<IAsyncStrm*>(this);
  if (id == IObj::kId) return static_cast<IObj*>(this);
  return nullptr;
}

std::string AsyncFile::IdsText() const {
  return "obj=0x" + UInt64ToHex(uint64_t(reinterpret_cast<uintptr_t>(this)), HexCase::Lower, 0) + " fd=0x" +
         IntToHex64(Handle(), HexCase::Lower, 0);
}

void AsyncFile::Close() {
  if (IsFileLogOn()) FileLog("AsyncFile::Close()  %s", IdsText().c_str());
  AddRef();
  if (descriptor_) {
    if (flushOnClose_) fsync(descriptor_->fd);
    descriptor_->closed.store(true);
    // The last holder closes the descriptor: this file now, or the last
    // operation still running on it when that ends.
    descriptor_.reset();
    if (onClose_) {
      std::function<void()> onClose = std::move(onClose_);
      onClose_ = nullptr;
      onClose();
    }
  }
  readable_ = writable_ = flushOnClose_ = flushBeforeLMTime_ = false;
  Release();
}

}  // namespace bh
