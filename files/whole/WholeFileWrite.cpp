#include "files/whole/WholeFileWrite.h"

#include <memory>
#include <utility>

#include "core/app/PostTask.h"
#include "core/app/ThreadPool.h"
#include "core/object/HashName.h"
#include "core/object/PropertyMap.h"
#include "core/object/Value.h"
#include "core/usage/UsageTag.h"
#include "files/error/FileError.h"
#include "files/jobs/FileJobRetry.h"
#include "files/system/AsyncFile.h"
#include "files/system/File.h"
#include "files/system/FileWorkerPools.h"
#include "files/system/IAsyncFileSys.h"
#include "files/system/IFileSys.h"
#include "files/system/RenameCalls.h"
#include "files/whole/FileReadCache.h"
#include "files/whole/TempFilePath.h"
#include "files/whole/WholeFileRead.h"

namespace bh {
namespace {

void RestoreUsageTag(uint16_t tag) {
  if (UsageTagsOn()) SetUsageTag(tag & 0xFF, tag >> 8);
}

// Whether the written data is flushed to the disk before the file closes.
enum class Durability { AsWritten, Flushed };

struct WriteOperation {
  CancelSlotPtr slot = MakeCancelSlot();
  uint16_t callerTag = GetUsageTag();
  std::string data;
  uint64_t offset = 0;
  Durability durability = Durability::AsWritten;
  InterfacePtr<IAsyncFile> file;
  WholeWriteCompletion completion;

  void Finish(uint32_t error) {
    slot->Clear();
    file = nullptr;
    WholeWriteCompletion deliver = std::move(completion);
    deliver(error);
  }
};

void CloseAndFinish(const std::shared_ptr<WriteOperation>& operation, uint32_t error) {
  operation->file->Close();
  operation->Finish(error);
}

void WriteOpenFile(const std::shared_ptr<WriteOperation>& operation) {
  operation->slot->Set(operation->file->Write(std::move(operation->data), [operation](uint32_t error) {
    RestoreUsageTag(operation->callerTag);
    if (error != 0 || operation->durability == Durability::AsWritten) {
      CloseAndFinish(operation, error);
      return;
    }
    operation->slot->Set(operation->file->Flush(true, 0, [operation](uint32_t error) {
      RestoreUsageTag(operation->callerTag);
      CloseAndFinish(operation, error);
    }));
  }));
}

CancelHandle WriteSteps(const ComponentPath& path, std::string data, uint64_t offset, std::string_view letters,
                        Durability durability, WholeWriteCompletion completion) {
  auto operation = std::make_shared<WriteOperation>();
  operation->data = std::move(data);
  operation->offset = offset;
  operation->durability = durability;
  operation->completion = std::move(completion);
  CancelHandle handle(operation->slot);
  operation->slot->Set(AsyncFile::Setup(
      path, std::string(letters) + "w", [operation](InterfacePtr<IAsyncFile> file, uint32_t error) {
        RestoreUsageTag(operation->callerTag);
        if (error != 0) {
          operation->Finish(error);
          return;
        }
        operation->file = std::move(file);
        if (operation->offset == 0) {
          WriteOpenFile(operation);
          return;
        }
        const bool atEnd = operation->offset == kAppendOffset;
        operation->slot->Set(operation->file->Seek(atEnd ? 0 : int64_t(operation->offset), atEnd ? 1 : -1,
                                                   [operation](uint32_t error) {
                                                     RestoreUsageTag(operation->callerTag);
                                                     // Released without an explicit Close.
                                                     if (error != 0) {
                                                       operation->Finish(error);
                                                       return;
                                                     }
                                                     WriteOpenFile(operation);
                                                   }));
      }));
  return handle;
}

// Flushes a folder on a worker of the file-system pool; its failure does
// not undo the rename that came before.
CancelCallable SyncFolderAsync(const ComponentPath& folder, std::function<void()> then) {
  ThreadPool::JobCancel cancel =
      GetFileSystemPool().Post([folder = JoinPath(folder), then = std::move(then)]() mutable -> ThreadPool::Result {
        SyncFolder(folder);
        return std::move(then);
      });
  return [cancel = std::move(cancel)] { cancel(ThreadPool::kCancelWait); };
}

struct ReplaceOperation {
  CancelSlotPtr slot = MakeCancelSlot();
  uint16_t callerTag = GetUsageTag();
  ComponentPath path;
  TempPathReservation temp;
  WholeWriteCompletion completion;

  explicit ReplaceOperation(const ComponentPath& target) : path(target), temp(target) {}

  void Finish(uint32_t error) {
    slot->Clear();
    // Free before the caller hears of it, so that a replacement it starts
    // next takes the plain name.
    temp.Release();
    WholeWriteCompletion deliver = std::move(completion);
    deliver(error);
  }
};

// Drops the path's cached contents when caching is on.
void DropCachedContents(const ComponentPath& path) {
  if (IsFileReadCachingOn()) GetFileReadCache().DropPath(path);
}

// A completion that drops the path's cached contents again when the write
// has ended: a cached read that ran before the write may have stored the
// old contents meanwhile.
WholeWriteCompletion DroppingCachedContents(const ComponentPath& path, WholeWriteCompletion completion) {
  return [path, completion = std::move(completion)](uint32_t error) {
    DropCachedContents(path);
    completion(error);
  };
}

}  // namespace

CancelHandle WriteFileAsync(const ComponentPath& path, std::string data, uint64_t offset, std::string_view letters,
                            WholeWriteCompletion completion) {
  return WriteSteps(path, std::move(data), offset, letters, Durability::AsWritten, std::move(completion));
}

namespace {

// The replacement with the temporary file opened with `letters`.
CancelHandle ReplaceSteps(const ComponentPath& path, std::string data, std::string_view letters,
                          WholeWriteCompletion completion) {
  if (path.empty()) {
    CancelSlotPtr slot = MakeCancelSlot();
    slot->Set(PostCancellableToMainThread(
        [completion = std::move(completion)] { completion(file_error::kFileNotFound); }));
    return CancelHandle(std::move(slot));
  }
  auto operation = std::make_shared<ReplaceOperation>(path);
  operation->completion = std::move(completion);
  CancelHandle handle(operation->slot);
  CancelHandle write = WriteSteps(
      operation->temp.Path(), std::move(data), 0, letters, Durability::Flushed, [operation](uint32_t error) {
        RestoreUsageTag(operation->callerTag);
        // The temporary file stays as the failed write left it.
        if (error != 0) {
          operation->Finish(error);
          return;
        }
        operation->slot->Set(
            GetAsyncFileSys().Move(operation->temp.Path(), operation->path, [operation](uint32_t error) {
              RestoreUsageTag(operation->callerTag);
              // Both files stay when the move fails.
              if (error != 0) {
                operation->Finish(error);
                return;
              }
              operation->slot->Set(SyncFolderAsync(ParentPath(operation->path), [operation] {
                RestoreUsageTag(operation->callerTag);
                operation->Finish(0);
              }));
            }));
      });
  operation->slot->Set(std::move(write));
  return handle;
}

}  // namespace

CancelHandle ReplaceFileAsync(const ComponentPath& path, std::string data, WholeWriteCompletion completion) {
  return ReplaceSteps(path, std::move(data), "cwt", std::move(completion));
}

CancelHandle ReplacePrivateFileAsync(const ComponentPath& path, std::string data, WholeWriteCompletion completion) {
  return ReplaceSteps(path, std::move(data), "cwtp", std::move(completion));
}

CancelHandle ReplaceFileQueued(const ComponentPath& path, std::string data, uint32_t attempt,
                               WholeWriteCompletion completion) {
  return RunQueuedWithRetries(
      [path, data = std::move(data)](std::function<void(uint32_t)> finished) {
        return ReplaceFileAsync(path, data, std::move(finished));
      },
      std::move(completion), attempt);
}

CancelHandle WriteFileCached(const ComponentPath& path, std::string data, WholeWriteCompletion completion) {
  DropCachedContents(path);
  return ReplaceFileQueued(path, std::move(data), 0, DroppingCachedContents(path, std::move(completion)));
}

CancelHandle WritePrivateFileCached(const ComponentPath& path, std::string data, WholeWriteCompletion completion) {
  DropCachedContents(path);
  return RunQueuedWithRetries(
      [path, data = std::move(data)](std::function<void(uint32_t)> finished) {
        return ReplacePrivateFileAsync(path, data, std::move(finished));
      },
      DroppingCachedContents(path, std::move(completion)), 0);
}

CancelHandle AppendToFileAsync(const ComponentPath& path, std::string text, WholeWriteCompletion completion) {
  struct AppendOperation {
    CancelSlotPtr slot = MakeCancelSlot();
    ComponentPath path;
    std::string text;
    WholeWriteCompletion completion;
  };
  auto operation = std::make_shared<AppendOperation>();
  operation->path = path;
  operation->text = std::move(text);
  operation->completion = std::move(completion);
  CancelHandle handle(operation->slot);
  operation->slot->Set(ReadFileAsync(
      path, 0, kNoReadLimit, ReadSharing::DenyWriters, [operation](std::string contents, uint32_t error) {
        // A missing file counts as empty and is created.
        if (error != 0 && error != file_error::kFileNotFound) {
          operation->slot->Clear();
          WholeWriteCompletion deliver = std::move(operation->completion);
          deliver(error);
          return;
        }
        if (error != 0) contents.clear();
        contents += operation->text;
        operation->slot->Set(ReplaceFileAsync(operation->path, std::move(contents), [operation](uint32_t error) {
          operation->slot->Clear();
          WholeWriteCompletion deliver = std::move(operation->completion);
          deliver(error);
        }));
      }));
  return handle;
}

CancelHandle AppendToFileQueued(const ComponentPath& path, std::string text, uint32_t attempt,
                                WholeWriteCompletion completion) {
  return RunQueuedWithRetries(
      [path, text = std::move(text)](std::function<void(uint32_t)> finished) {
        return AppendToFileAsync(path, text, std::move(finished));
      },
      std::move(completion), attempt);
}

CancelHandle AppendToFile(const ComponentPath& path, std::string text, WholeWriteCompletion completion) {
  // A cached copy of the file would go on answering with the contents from
  // before the append.
  DropCachedContents(path);
  return AppendToFileQueued(path, std::move(text), 0, DroppingCachedContents(path, std::move(completion)));
}

void ReplaceFileSync(const ComponentPath& path, std::string_view data) {
  if (path.empty()) throw FileNotFoundException();
  TempPathReservation temp(path);
  {
    PropertyMap properties;
    properties.SetById(BH_ID("name"), Value(StringList(temp.Path())));
    properties.SetById(BH_ID("options"), Value(std::string("cwt")));
    InterfacePtr<IFile> file = CreateFileObject(std::move(properties));
    file->Write(data);
    file->Flush(true, 0);
    file->Close();
  }
  GetFileSystem().Move(temp.Path(), path);
  SyncFolder(JoinPath(ParentPath(path)));
}

void WriteFileSync(const ComponentPath& path, std::string_view data, uint64_t offset, std::string_view letters) {
  PropertyMap properties;
  properties.SetById(BH_ID("name"), Value(StringList(path)));
  std::string options(1, 'w');
  options += letters;
  properties.SetById(BH_ID("options"), Value(std::move(options)));
  InterfacePtr<IFile> file = CreateFileObject(std::move(properties));
  if (offset == kAppendOffset) {
    file->Seek(0, 1);
  } else if (offset != 0) {
    file->Seek(int64_t(offset), -1);
  }
  file->Write(data);
}

}  // namespace bh
