#pragma once
// Operations on files and folders by name, run on the calling thread. Every
// operation writes one line of the file-access log; failures throw the
// file exceptions (FileError.h). Times are seconds since 1970, sizes bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/IObj.h"
#include "files/path/ComponentPath.h"
#include "files/FileIds.h"

namespace bh {

enum class PathKind : uint32_t { None = 0, File = 1, Directory = 2 };
enum class DirCreation { Single, WithParents };
enum class CopyMode { FailIfExists, Overwrite };


struct IFileSys : IObj {
  static constexpr InterfaceId kId = 0xe3ae6ecdu;  // HashName("IFileSys")

  // Queries. The four existence queries never throw: a failed look-up
  // answers false (None).
  virtual bool IsDirectory(const ComponentPath& path) = 0;
  virtual bool IsFile(const ComponentPath& path) = 0;
  virtual PathKind IsFileOrDirectory(const ComponentPath& path) = 0;
  // Whether the path exists; its permissions are not looked at.
  virtual bool IsWritable(const ComponentPath& path) = 0;
  virtual uint64_t GetLastModifiedTime(const ComponentPath& path) = 0;
  virtual uint64_t GetLastAccessTime(const ComponentPath& path) = 0;
  virtual uint64_t GetCreateTime(const ComponentPath& path) = 0;
  // The size of a file (of a link's target); 0 for a folder.
  virtual uint64_t GetLength(const ComponentPath& path) = 0;
  // Bytes free for this user on the partition of the path.
  virtual uint64_t GetEmptySpace(const ComponentPath& path) = 0;
  // The same text for every path that reaches the same file or folder.
  virtual std::string GetFileID(const ComponentPath& path) = 0;
  // Names the partition (mount) of the path's longest existing prefix.
  virtual std::string GetPartitionID(const ComponentPath& path) = 0;
  virtual ComponentPath GetPartitionRoot(const ComponentPath& path) = 0;
  virtual ComponentPath GetWritablePartitionRoot(const ComponentPath& path) = 0;
  virtual bool IsSamePartition(const ComponentPath& first, const ComponentPath& second) = 0;

  // Changes. A time of 0 leaves that time as it is; the creation time
  // cannot be set on Linux and is ignored.
  virtual void SetTimes(const ComponentPath& path, uint64_t lm, uint64_t la, uint64_t cr) = 0;
  virtual void CreateDir(const ComponentPath& path, DirCreation creation) = 0;
  // Moves to the user's trash; a missing path counts as trashed, an empty
  // path does nothing.
  virtual void Trash(const ComponentPath& path) = 0;
  // A file, a link, or an empty folder.
  virtual void Remove(const ComponentPath& path) = 0;
  // Never replaces another file or folder (unless mode is kNoTargetCheckId,
  // where the system refuses it) and never crosses partitions.
  virtual void Rename(const ComponentPath& from, const ComponentPath& to, uint32_t mode) = 0;
  // Replaces an existing target file; never crosses partitions.
  virtual void Move(const ComponentPath& from, const ComponentPath& to) = 0;
  // Copies the contents (not times or permissions).
  virtual void Copy(const ComponentPath& from, const ComponentPath& to, CopyMode mode) = 0;
  // A symbolic link at `link` pointing to `target`.
  virtual void Link(const ComponentPath& target, const ComponentPath& link) = 0;

  // Launching for the desktop's user. None waits for what it starts; a
  // start that fails throws FileNotFoundException. Programs get their
  // arguments one by one and never through a shell.
  //
  // Whether the name's extension (after its last '.', in any case) is one
  // of a program, script or macro-carrying document. Logs nothing.
  virtual bool IsExecutableType(std::string_view name) = 0;
  // Runs command[0] with the rest of `command` as its arguments. `mode` is
  // kept for callers that ask for a hidden (0), shown (1) or lasting (2)
  // console; there is no console window here, so all three run the same.
  virtual void LaunchShellCmd(const std::vector<std::string>& command, uint32_t mode) = 0;
  // Runs `program` with `parameters` in `folder` (none when it is empty).
  virtual void LaunchWithParams(const std::string& program, const std::vector<std::string>& parameters,
                                const ComponentPath& folder) = 0;
  // Opens an absolute path or an address (scheme followed by ':') with the
  // desktop's handler for it.
  virtual void Launch(const std::string& target) = 0;
  // Opens the folder that holds `path`.
  virtual void LaunchContainingFolder(const ComponentPath& path) = 0;

 protected:
  ~IFileSys() = default;
};
static_assert(IFileSys::kId == HashName("IFileSys"));

// The process-wide file-system object. It has no state, is never created or
// destroyed at run time, and its reference counting does nothing.
IFileSys& GetFileSystem();

}  // namespace bh
