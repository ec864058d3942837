// The asynchronous operations of the file-system object: each counts
// itself, writes its call line, and either answers at once through a posted
// task (the early answers of the changes) or runs its system calls as one
// job on the file-system pool, whose completion writes the outcome line and
// calls the callback on the main thread.
#include "files/system/AsyncFileSys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/text/NumberText.h"
#include "core/app/PostTask.h"
#include "core/app/ThreadPool.h"
#include "core/usage/AllocCategoryScope.h"
#include "core/usage/UsageCounters.h"
#include "files/error/FileError.h"
#include "files/log/FileLog.h"
#include "files/system/FileIdentity.h"
#include "files/system/FileSystem.h"
#include "files/system/FileTimes.h"
#include "files/system/FileWorkerPools.h"
#include "files/system/RenameCalls.h"
#include "files/system/SystemPath.h"
#include "files/system/Trash.h"

namespace bh {
namespace {

// The usage tag of the workers while they run these jobs.
constexpr uint8_t kWorkerCategory = 14;
constexpr uint8_t kWorkerSubcategory = 8;

// A path that names an item of the file selectors' own namespace (such as
// the computer), not an object of the file system.
bool IsNamespacePath(const ComponentPath& path) {
  return !path.empty() && path.front().size() >= 2 && path.front().compare(0, 2, "::") == 0;
}

// The system path of `path`, or false with the invalid-name code.
bool SystemPath(const ComponentPath& path, std::string& systemPath, uint32_t& error) {
  if (!IsValidComponentPath(path)) {
    error = file_error::kInvalidName;
    return false;
  }
  systemPath = JoinPath(path);
  return true;
}

// Runs `work` on the file-system pool under the workers' usage tag (unless
// `tagged` is false); the completion it returns runs on the main thread.
CancelCallable PostFileSystemJob(std::function<std::function<void()>()> work, bool tagged = true) {
  ThreadPool::JobCancel cancel =
      GetFileSystemPool().Post([work = std::move(work), tagged]() -> ThreadPool::Result {
        if (!tagged) return work();
        const AllocCategoryScope scope(kWorkerCategory, kWorkerSubcategory);
        return work();
      });
  return [cancel = std::move(cancel)] { cancel(ThreadPool::kCancelWait); };
}

// The early answer of a change: a posted task that only calls back.
CancelCallable PostEarlyAnswer(std::function<void()> answer) { return PostCancellableToMainThread(std::move(answer)); }

void LogOutcome(const char* operation, uint32_t error) {
  if (!IsFileLogOn()) return;
  if (error == 0) {
    FileLog("AsyncFileSys::%s CB OK", operation);
  } else {
    FileLog("AsyncFileSys::%s CB e=%u", operation, error);
  }
}

void LogNotFound(const char* operation) {
  if (IsFileLogOn()) FileLog("AsyncFileSys::%s CB e=FILENOTFOUND", operation);
}

uint32_t StatError(int err, const std::string& systemPath) { return FileErrorForPath(err, systemPath); }

// The kind flags of a path as the cheap query gives them: a link counts as
// what it points to and says that it is a link.
void KindFlags(const std::string& systemPath, const struct stat& own, PathInfo& info) {
  struct stat kind = own;
  info.isLink = S_ISLNK(own.st_mode);
  if (info.isLink && stat(systemPath.c_str(), &kind) != 0) kind = own;
  info.isDirectory = S_ISDIR(kind.st_mode);
  info.isFile = !info.isDirectory;
  info.isWritable = info.isDirectory || (kind.st_mode & 0222) != 0;
}

uint32_t FileInfoOf(const ComponentPath& path, uint32_t request, PathInfo& info) {
  std::string systemPath;
  uint32_t error = 0;
  const bool basic = (request & ~uint32_t(kInfoKind)) == 0;
  if (!SystemPath(path, systemPath, error)) return basic ? file_error::kFileNotFound : error;
  struct stat own;
  if (lstat(systemPath.c_str(), &own) != 0) {
    // The cheap query does not tell why the path could not be examined.
    return basic ? file_error::kFileNotFound : StatError(errno, systemPath);
  }
  KindFlags(systemPath, own, info);
  if (basic) return 0;
  if (request & kInfoPartitionId) {
    if (!PartitionIdOfPath(path, info.partitionId)) return file_error::kPathNotFound;
  }
  struct stat target = own;
  if ((request & kInfoFileId) || ((request & kInfoLength) && info.isLink)) {
    if (stat(systemPath.c_str(), &target) != 0) return StatError(errno, systemPath);
    if (request & kInfoFileId) info.fileId = FileIdText(target);
  }
  const struct stat& sized = (request & kInfoLength) && info.isLink ? target : own;
  info.length = S_ISDIR(sized.st_mode) ? 0 : uint64_t(sized.st_size);
  info.lastModified = FileTimeSeconds(own.st_mtim);
  info.lastAccess = FileTimeSeconds(own.st_atim);
  info.created = CreationTimeSeconds(AT_FDCWD, systemPath.c_str(), own);
  return 0;
}

// The id of the partition of a path as a job computes it.
uint32_t PartitionIdOf(const ComponentPath& path, std::string& id) {
  std::string systemPath;
  uint32_t error = 0;
  if (!SystemPath(path, systemPath, error)) return error;
  return PartitionIdOfPath(path, id) ? 0 : file_error::kPathNotFound;
}

uint32_t PartitionRootOf(const ComponentPath& path, ComponentPath& root) {
  std::string volume;
  if (const uint32_t error = PartitionIdOf(path, volume)) return error;
  root = path;
  while (root.size() >= 2) {
    ComponentPath parent = ParentPath(root);
    std::string parentVolume;
    if (const uint32_t error = PartitionIdOf(parent, parentVolume)) {
      root.clear();
      return error;
    }
    if (parentVolume != volume) break;
    root = std::move(parent);
  }
  return 0;
}

// The depth that existed, or the code that stopped the search.
uint32_t CreateMissingFolders(const ComponentPath& path, uint32_t known, uint32_t& existing) {
  std::string systemPath;
  uint32_t error = 0;
  if (!SystemPath(path, systemPath, error)) return error;
  ComponentPath existingPart = path;
  while (existingPart.size() > known) {
    const std::string text = JoinPath(existingPart);
    struct stat st;
    if (lstat(text.c_str(), &st) == 0) break;
    error = StatError(errno, text);
    if (error != file_error::kFileNotFound && error != file_error::kPathNotFound) return error;
    existingPart.pop_back();
  }
  existing = uint32_t(existingPart.size());
  if (existing == path.size()) return file_error::kFileExists;
  while (existingPart.size() < path.size()) {
    existingPart.push_back(path[existingPart.size()]);
    const std::string text = JoinPath(existingPart);
    if (mkdir(text.c_str(), 0777) != 0) return StatError(errno, text);
  }
  return 0;
}

}  // namespace

IAsyncFileSys& GetAsyncFileSys() { return static_cast<FileSystem&>(GetFileSystem()); }

CancelCallable AsyncFileSys::GetFileInfo(const ComponentPath& path, uint32_t request, PathInfoCallback callback) {
  CountFileSystemQuery(kFileSystemQueryCost);
  if (IsFileLogOn()) {
    auto bit = [request](uint32_t flag) { return (request & flag) ? 1u : 0u; };
    FileLog("AsyncFileSys::GetFileInfo %s  b=%u len=%u LM=%u LA=%u CT=%u FID=%u PID=%u", JoinPath(path).c_str(),
            bit(kInfoKind), bit(kInfoLength), bit(kInfoLastModified), bit(kInfoLastAccess), bit(kInfoCreated),
            bit(kInfoFileId), bit(kInfoPartitionId));
  }
  return PostFileSystemJob([path, request, callback = std::move(callback)]() mutable -> std::function<void()> {
    if (IsNamespacePath(path)) {
      return [callback = std::move(callback)] {
        LogNotFound("GetFileInfo");
        callback(PathInfo(), file_error::kFileNotFound);
      };
    }
    const bool basic = (request & ~uint32_t(kInfoKind)) == 0;
    PathInfo info;
    const uint32_t error = FileInfoOf(path, request, info);
    return [basic, info = std::move(info), error, callback = std::move(callback)]() mutable {
      if (error != 0) info = PathInfo();
      if (IsFileLogOn()) {
        if (basic) {
          FileLog("AsyncFileSys::GetFileInfo CB %u %u %u %u %u %u %u %u %s %s", info.isFile, info.isDirectory,
                  info.isWritable, info.isLink, 0u, 0u, 0u, 0u, "", "");
        } else if (error != 0) {
          FileLog("AsyncFileSys::GetFileInfo CB e=%u", error);
        } else {
          FileLog("AsyncFileSys::GetFileInfo CB %u %u %u %u %s %s %s %s %s %s", info.isFile, info.isDirectory,
                  info.isWritable, info.isLink, UInt64ToString(info.length).c_str(),
                  UInt64ToString(info.lastModified).c_str(), UInt64ToString(info.lastAccess).c_str(),
                  UInt64ToString(info.created).c_str(), info.fileId.c_str(), info.partitionId.c_str());
        }
      }
      callback(std::move(info), error);
    };
  });
}

CancelCallable AsyncFileSys::GetEmptySpace(const ComponentPath& path, PathNumberCallback callback) {
  CountFileSystemQuery(kFileSystemQueryCost);
  if (IsFileLogOn()) FileLog("AsyncFileSys::GetEmptySpace %s", JoinPath(path).c_str());
  return PostFileSystemJob(
      [path, callback = std::move(callback)]() mutable -> std::function<void()> {
        std::string systemPath;
        uint32_t error = 0;
        uint64_t space = 0;
        if (SystemPath(path, systemPath, error)) {
          struct statvfs vfs;
          if (statvfs(systemPath.c_str(), &vfs) == 0) {
            space = uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize);
          } else {
            error = StatError(errno, systemPath);
          }
        }
        return [space, error, callback = std::move(callback)] {
          if (IsFileLogOn()) {
            if (error == 0) {
              FileLog("AsyncFileSys::GetEmptySpace CB OK r=%llu", static_cast<unsigned long long>(space));
            } else {
              FileLog("AsyncFileSys::GetEmptySpace CB e=%u", error);
            }
          }
          callback(error == 0 ? space : 0, error);
        };
      },
      false);
}

CancelCallable AsyncFileSys::GetPartitionID(const ComponentPath& path, PathTextCallback callback) {
  CountFileSystemQuery(kFileSystemQueryCost);
  if (IsFileLogOn()) FileLog("AsyncFileSys::GetPartitionID %s", JoinPath(path).c_str());
  return PostFileSystemJob([path, callback = std::move(callback)]() mutable -> std::function<void()> {
    if (IsNamespacePath(path)) {
      return [callback = std::move(callback)] {
        LogNotFound("GetPartitionID");
        callback(std::string(), file_error::kFileNotFound);
      };
    }
    std::string id;
    const uint32_t error = PartitionIdOf(path, id);
    return [id = std::move(id), error, callback = std::move(callback)]() mutable {
      if (IsFileLogOn()) {
        if (error == 0) {
          FileLog("AsyncFileSys::GetPartitionID CB OK r=%s", id.c_str());
        } else {
          FileLog("AsyncFileSys::GetPartitionID CB e=%u", error);
        }
      }
      if (error != 0) id.clear();
      callback(std::move(id), error);
    };
  });
}

CancelCallable AsyncFileSys::IsSamePartition(const ComponentPath& first, const ComponentPath& second,
                                             PathFlagCallback callback) {
  CountFileSystemQuery(kFileSystemQueryCost);
  if (IsFileLogOn()) FileLog("AsyncFileSys::IsSamePartition %s  %s", JoinPath(first).c_str(), JoinPath(second).c_str());
  return PostFileSystemJob([first, second, callback = std::move(callback)]() mutable -> std::function<void()> {
    if (IsNamespacePath(first) || IsNamespacePath(second)) {
      return [callback = std::move(callback)] {
        LogNotFound("IsSamePartition");
        callback(false, file_error::kFileNotFound);
      };
    }
    std::string firstId;
    std::string secondId;
    uint32_t error = PartitionIdOf(first, firstId);
    if (error == 0) error = PartitionIdOf(second, secondId);
    const bool same = error == 0 && firstId == secondId;
    return [same, error, callback = std::move(callback)] {
      if (IsFileLogOn()) {
        if (error == 0) {
          FileLog("AsyncFileSys::IsSamePartition CB OK r=%u", same ? 1u : 0u);
        } else {
          FileLog("AsyncFileSys::IsSamePartition CB e=%u", error);
        }
      }
      callback(same, error);
    };
  });
}

CancelCallable AsyncFileSys::PartitionRoot(const char* name, const ComponentPath& path, PathCallback callback) {
  CountFileSystemQuery(kFileSystemQueryCost);
  if (IsFileLogOn()) FileLog("AsyncFileSys::%s %s", name, JoinPath(path).c_str());
  return PostFileSystemJob([name, path, callback = std::move(callback)]() mutable -> std::function<void()> {
    if (IsNamespacePath(path)) {
      return [name, callback = std::move(callback)] {
        LogNotFound(name);
        callback(ComponentPath(), file_error::kFileNotFound);
      };
    }
    ComponentPath root;
    const uint32_t error = PartitionRootOf(path, root);
    return [name, root = std::move(root), error, callback = std::move(callback)]() mutable {
      if (IsFileLogOn()) {
        if (error == 0) {
          FileLog("AsyncFileSys::%s CB OK r=%s", name, JoinPath(root).c_str());
        } else {
          FileLog("AsyncFileSys::%s CB e=%u", name, error);
        }
      }
      if (error != 0) root.clear();
      callback(std::move(root), error);
    };
  });
}

CancelCallable AsyncFileSys::GetPartitionRoot(const ComponentPath& path, PathCallback callback) {
  return PartitionRoot("GetPartitionRoot", path, std::move(callback));
}

CancelCallable AsyncFileSys::GetWritablePartitionRoot(const ComponentPath& path, PathCallback callback) {
  return PartitionRoot("GetWritablePartitionRoot", path, std::move(callback));
}

CancelCallable AsyncFileSys::MoveJob(const char* name, bool replace, const ComponentPath& from,
                                     const ComponentPath& to, PathErrorCallback callback) {
  CountFileSystemChange(kFileSystemChangeCost);
  if (IsFileLogOn()) FileLog("AsyncFileSys::%s %s  to  %s", name, JoinPath(from).c_str(), JoinPath(to).c_str());
  if (from.empty() || to.empty()) {
    return PostEarlyAnswer([callback = std::move(callback)] { callback(file_error::kFileNotFound); });
  }
  return PostFileSystemJob([name, replace, from, to, callback = std::move(callback)]() mutable -> std::function<void()> {
    std::string fromPath;
    std::string toPath;
    uint32_t error = 0;
    if (SystemPath(from, fromPath, error) && SystemPath(to, toPath, error)) {
      const int err = replace ? (rename(fromPath.c_str(), toPath.c_str()) == 0 ? 0 : errno)
                              : RenameNoReplace(fromPath, toPath);
      if (err != 0) error = RenameError(err, fromPath, toPath);
    }
    return [name, error, callback = std::move(callback)] {
      LogOutcome(name, error);
      callback(error);
    };
  });
}

CancelCallable AsyncFileSys::Move(const ComponentPath& from, const ComponentPath& to, PathErrorCallback callback) {
  return MoveJob("Move", true, from, to, std::move(callback));
}

CancelCallable AsyncFileSys::FastMove(const ComponentPath& from, const ComponentPath& to, PathErrorCallback callback) {
  return MoveJob("FastMove", false, from, to, std::move(callback));
}

CancelCallable AsyncFileSys::Trash(const ComponentPath& path, PathErrorCallback callback) {
  CountFileSystemChange(kFileSystemChangeCost);
  if (IsFileLogOn()) FileLog("AsyncFileSys::Trash %s", JoinPath(path).c_str());
  if (path.empty()) {
    return PostEarlyAnswer([callback = std::move(callback)] { callback(file_error::kFileNotFound); });
  }
  return PostFileSystemJob([path, callback = std::move(callback)]() mutable -> std::function<void()> {
    std::string systemPath;
    uint32_t error = 0;
    if (SystemPath(path, systemPath, error)) {
      error = MoveToTrash(systemPath);
      // Unlike the synchronous form, a missing path is reported.
      if (error != 0 && error != file_error::kFileNotFound && error != file_error::kPathNotFound) {
        error = file_error::kOperationNotSupported;
      }
    }
    return [error, callback = std::move(callback)] {
      LogOutcome("Trash", error);
      callback(error);
    };
  });
}

CancelCallable AsyncFileSys::Remove(const ComponentPath& path, PathErrorCallback callback) {
  CountFileSystemChange(kFileSystemChangeCost);
  if (IsFileLogOn()) FileLog("AsyncFileSys::Remove %s", JoinPath(path).c_str());
  if (path.empty()) {
    return PostEarlyAnswer([callback = std::move(callback)] { callback(file_error::kFileNotFound); });
  }
  return PostFileSystemJob([path, callback = std::move(callback)]() mutable -> std::function<void()> {
    std::string systemPath;
    uint32_t error = 0;
    if (SystemPath(path, systemPath, error)) {
      int result;
      // Writes its own log line and counts its own query, on this worker.
      if (GetFileSystem().IsDirectory(path)) {
        result = rmdir(systemPath.c_str());
        // A link to a folder is removed itself, never its target.
        if (result != 0 && errno == ENOTDIR) result = unlink(systemPath.c_str());
      } else {
        result = unlink(systemPath.c_str());
      }
      if (result != 0) error = errno == EEXIST ? file_error::kDirNotEmpty : StatError(errno, systemPath);
    }
    return [error, callback = std::move(callback)] {
      LogOutcome("Remove", error);
      callback(error);
    };
  });
}

CancelCallable AsyncFileSys::CreateDir(const ComponentPath& path, uint32_t known, DirDepthCallback callback) {
  CountFileSystemChange(kFileSystemChangeCost);
  if (IsFileLogOn()) FileLog("AsyncFileSys::CreateDir %s %u", JoinPath(path).c_str(), known);
  if (known >= path.size()) {
    return PostEarlyAnswer([known, callback = std::move(callback)] { callback(known, 0); });
  }
  return PostFileSystemJob([path, known, callback = std::move(callback)]() mutable -> std::function<void()> {
    uint32_t existing = 0;
    const uint32_t error = CreateMissingFolders(path, known, existing);
    return [existing, error, callback = std::move(callback)] {
      if (error == file_error::kFileExists) {
        if (IsFileLogOn()) FileLog("AsyncFileSys::CreateDir CB EXISTS");
        callback(existing, error);
        return;
      }
      LogOutcome("CreateDir", error);
      callback(error == 0 ? existing : 0, error);
    };
  });
}

}  // namespace bh
