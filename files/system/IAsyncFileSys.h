#pragma once
// The asynchronous view of the process-wide file-system object: questions
// about paths and changes of the tree of files, each run on a worker of the
// file-system pool. Every operation is called on the main thread, counts
// itself in the usage accounting, writes a log line, and returns its cancel
// at once; its callback runs exactly once on the main thread, never inside
// the call, unless the operation is cancelled first or the process ends.
// The operations never throw: the callback's last argument is the error
// code (0 for success, FileError.h), and with an error every other result
// is false, 0 or empty.
//
// The cancel may be called on the main thread before the callback has run:
// a waiting job is removed, a running one is waited for, and the callback
// never runs; a change already carried out stays. Afterwards it does
// nothing. Nothing orders two operations on one path except the caller.
#include <cstdint>
#include <functional>
#include <string>

#include "core/object/IObj.h"
#include "files/jobs/CancelHandle.h"
#include "files/path/ComponentPath.h"

namespace bh {

// What GetFileInfo is asked for, or'ed together. The kind flags are always
// delivered; asking only for them is the cheap query.
enum FileInfoRequest : uint32_t {
  kInfoKind = 1u << 0,
  kInfoLength = 1u << 1,
  kInfoLastModified = 1u << 2,
  kInfoLastAccess = 1u << 3,
  kInfoCreated = 1u << 4,
  kInfoFileId = 1u << 5,
  kInfoPartitionId = 1u << 6,
};

struct PathInfo {
  bool isFile = false;
  bool isDirectory = false;
  // A folder always; a file unless nobody may write it.
  bool isWritable = false;
  // A symbolic link; the kind flags then tell what it points to.
  bool isLink = false;
  // Except for the cheap query: a file's length (a link's target's, when
  // the length was asked for) and the times, in seconds since 1970.
  uint64_t length = 0;
  uint64_t lastModified = 0;
  uint64_t lastAccess = 0;
  uint64_t created = 0;
  // Only when asked for: the same text for every path to the same file, and
  // the id of the partition that holds the path.
  std::string fileId;
  std::string partitionId;
};

using PathInfoCallback = std::function<void(PathInfo info, uint32_t error)>;
using PathErrorCallback = std::function<void(uint32_t error)>;
using PathNumberCallback = std::function<void(uint64_t value, uint32_t error)>;
using PathTextCallback = std::function<void(std::string text, uint32_t error)>;
using PathFlagCallback = std::function<void(bool value, uint32_t error)>;
using PathCallback = std::function<void(ComponentPath path, uint32_t error)>;
using DirDepthCallback = std::function<void(uint32_t existingDepth, uint32_t error)>;

struct IAsyncFileSys : IObj {
  static constexpr InterfaceId kId = 0xc2a7176bu;  // HashName("IAsyncFileSys")

  // `request` is a set of FileInfoRequest bits. The cheap query answers a
  // missing path with four false flags and 2.
  virtual CancelCallable GetFileInfo(const ComponentPath& path, uint32_t request, PathInfoCallback callback) = 0;
  // A file, a link, or an empty folder (145 for one that is not).
  virtual CancelCallable Remove(const ComponentPath& path, PathErrorCallback callback) = 0;
  // Into the user's trash; a missing path delivers 2 or 3, other failures 4665.
  virtual CancelCallable Trash(const ComponentPath& path, PathErrorCallback callback) = 0;
  // Renames without replacing anything; never across partitions.
  virtual CancelCallable FastMove(const ComponentPath& from, const ComponentPath& to, PathErrorCallback callback) = 0;
  // Renames, replacing an existing file; never across partitions.
  virtual CancelCallable Move(const ComponentPath& from, const ComponentPath& to, PathErrorCallback callback) = 0;
  // Bytes free for this user on the partition of the path.
  virtual CancelCallable GetEmptySpace(const ComponentPath& path, PathNumberCallback callback) = 0;
  virtual CancelCallable GetPartitionID(const ComponentPath& path, PathTextCallback callback) = 0;
  virtual CancelCallable IsSamePartition(const ComponentPath& first, const ComponentPath& second,
                                         PathFlagCallback callback) = 0;
  // The shortest leading part of the path on the same partition (at least
  // the first component).
  virtual CancelCallable GetPartitionRoot(const ComponentPath& path, PathCallback callback) = 0;
  // The same as GetPartitionRoot: this form does not look at writability.
  virtual CancelCallable GetWritablePartitionRoot(const ComponentPath& path, PathCallback callback) = 0;
  // Creates every missing folder of the path. The caller promises that the
  // first `known` components exist. Delivers the number of leading
  // components that existed before, with 80 when the whole path existed.
  virtual CancelCallable CreateDir(const ComponentPath& path, uint32_t known, DirDepthCallback callback) = 0;

 protected:
  ~IAsyncFileSys() = default;
};
static_assert(IAsyncFileSys::kId == HashName("IAsyncFileSys"));

// The asynchronous view of GetFileSystem(), the same object.
IAsyncFileSys& GetAsyncFileSys();

}  // namespace bh
