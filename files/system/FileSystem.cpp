#include "files/system/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>

#include "base/text/NumberText.h"
#include "base/time/DateFormat.h"
#include "files/error/FileError.h"
#include "files/log/FileLog.h"
#include "files/system/FileIdentity.h"
#include "files/system/FileTimes.h"
#include "files/system/MountTable.h"
#include "files/system/SystemPath.h"

namespace bh {

IFileSys& GetFileSystem() {
  static FileSystem fileSystem;
  return fileSystem;
}

void* FileSystem::Cast(InterfaceId id) {
  if (id == IFileSys::kId) return static_cast<IFileSys*>(this);
  if (id == IAsyncFileSys::kId) return static_cast<IAsyncFileSys*>(this);
  if (id == IObj::kId) return static_cast<IObj*>(static_cast<IFileSys*>(this));
  return nullptr;
}

bool FileSystem::Exists(const ComponentPath& path, Kind kind, const char* name) {
  FileLogLine line;
  if (line.IsOn()) line.Append("FileSystem::%s(%s)", name, JoinPath(path).c_str());
  struct stat st;
  const bool found = IsValidComponentPath(path) && !path.empty() && stat(JoinPath(path).c_str(), &st) == 0;
  bool answer = found;
  if (found && kind == Kind::Directory) answer = S_ISDIR(st.st_mode);
  if (found && kind == Kind::File) answer = !S_ISDIR(st.st_mode);
  line.Append(" r=%u ", answer ? 1u : 0u);
  return answer;
}

bool FileSystem::IsDirectory(const ComponentPath& path) { return Exists(path, Kind::Directory, "IsDirectory"); }
bool FileSystem::IsFile(const ComponentPath& path) { return Exists(path, Kind::File, "IsFile"); }
bool FileSystem::IsWritable(const ComponentPath& path) { return Exists(path, Kind::Any, "IsWritable"); }

PathKind FileSystem::IsFileOrDirectory(const ComponentPath& path) {
  FileLogLine line;
  if (line.IsOn()) line.Append("FileSystem::IsFileOrDirectory(%s)", JoinPath(path).c_str());
  struct stat st;
  PathKind kind = PathKind::None;
  if (IsValidComponentPath(path) && !path.empty() && stat(JoinPath(path).c_str(), &st) == 0) {
    kind = S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::File;
  }
  line.Append(" r=%u ", static_cast<uint32_t>(kind));
  return kind;
}

uint64_t FileSystem::GetTime(const ComponentPath& path, Time which, const char* name) {
  FileLogLine line;
  if (line.IsOn()) line.Append("FileSystem::%s(%s)", name, JoinPath(path).c_str());
  const std::string systemPath = SystemPathOf(path, line);
  struct stat st;
  if (stat(systemPath.c_str(), &st) != 0) ThrowLoggedFileError(line, FileErrorForPath(errno, systemPath));
  uint64_t time;
  switch (which) {
    case Time::Modified: time = FileTimeSeconds(st.st_mtim); break;
    case Time::Accessed: time = FileTimeSeconds(st.st_atim); break;
    default: time = CreationTimeSeconds(AT_FDCWD, systemPath.c_str(), st); break;
  }
  if (line.IsOn()) line.Append(" r=%s ", FormatLogTime(time).c_str());
  return time;
}

uint64_t FileSystem::GetLastModifiedTime(const ComponentPath& path) {
  return GetTime(path, Time::Modified, "GetLastModifiedTime");
}
uint64_t FileSystem::GetLastAccessTime(const ComponentPath& path) {
  return GetTime(path, Time::Accessed, "GetLastAccessTime");
}
uint64_t FileSystem::GetCreateTime(const ComponentPath& path) { return GetTime(path, Time::Created, "GetCreateTime"); }

uint64_t FileSystem::GetLength(const ComponentPath& path) {
  FileLogLine line;
  if (line.IsOn()) line.Append("FileSystem::GetLength(%s)", JoinPath(path).c_str());
  const std::string systemPath = SystemPathOf(path, line);
  struct stat st;
  if (stat(systemPath.c_str(), &st) != 0) ThrowLoggedFileError(line, FileErrorForPath(errno, systemPath));
  const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  if (line.IsOn()) line.Append(" r=%s ", UInt64ToString(size).c_str());
  return size;
}

uint64_t FileSystem::GetEmptySpace(const ComponentPath& path) {
  FileLogLine line;
  if (line.IsOn()) line.Append("FileSystem::GetEmptySpace(%s)", JoinPath(path).c_str());
  const std::string systemPath = SystemPathOf(path, line);
  struct statvfs vfs;
  if (statvfs(systemPath.c_str(), &vfs) != 0) ThrowLoggedFileError(line, FileErrorForPath(errno, systemPath));
  const uint64_t space = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
  if (line.IsOn()) line.Append(" r=%s ", UInt64ToString(space).c_str());
  return space;
}

std::string FileSystem::GetFileID(const ComponentPath& path) {
  IsDirectory(path);
  FileLogLine line;
  if (line.IsOn()) line.Append("FileSystem::GetFileID(%s)", JoinPath(path).c_str());
  const std::string systemPath = SystemPathOf(path, line);
  struct stat st;
  if (stat(systemPath.c_str(), &st) != 0) ThrowLoggedFileError(line, FileErrorForPath(errno, systemPath));
  const std::string id = FileIdText(st);
  if (line.IsOn()) line.Append("  r=%s  ", id.c_str());
  return id;
}

std::string FileSystem::GetPartitionID(const ComponentPath& path) {
  FileLogLine line;
  if (line.IsOn()) line.Append("FileSystem::GetPartitionID(%s)", JoinPath(path).c_str());
  SystemPathOf(path, line);
  std::string id;
  size_t depth = 0;
  if (PartitionIdOfPath(path, id, &depth)) {
    if (line.IsOn()) line.Append("  ps=%u r=%s  ", static_cast<uint32_t>(depth), id.c_str());
    return id;
  }
  line.Append("  notfound  ");
  throw PathNotFoundException();
}

bool FileSystem::IsSamePartition(const ComponentPath& first, const ComponentPath& second) {
  FileLogLine line;
  if (line.IsOn()) {
    line.Append("FileSystem::IsSamePartition(%s,%s)", JoinPath(first).c_str(), JoinPath(second).c_str());
  }
  const std::string secondId = GetPartitionID(second);
  const std::string firstId = GetPartitionID(first);
  const bool same = firstId == secondId;
  line.Append(" r=%u ", same ? 1u : 0u);
  return same;
}

ComponentPath FileSystem::ClimbToPartitionRoot(const ComponentPath& path, bool writableOnly) {
  ComponentPath root = path;
  while (root.size() >= 2) {
    ComponentPath parent = ParentPath(root);
    if (!IsSamePartition(parent, root)) break;
    if (writableOnly && !IsWritable(parent)) break;
    root = std::move(parent);
  }
  return root;
}

ComponentPath FileSystem::GetPartitionRoot(const ComponentPath& path) {
  FileLogLine line;
  if (line.IsOn()) line.Append("FileSystem::GetPartitionRoot(%s)", JoinPath(path).c_str());
  ComponentPath root = ClimbToPartitionRoot(path, false);
  if (line.IsOn()) line.Append(" r=%s ", JoinPath(root).c_str());
  return root;
}

ComponentPath FileSystem::GetWritablePartitionRoot(const ComponentPath& path) {
  FileLogLine line;
  if (line.IsOn()) line.Append("FileSystem::GetWritablePartitionRoot(%s)", JoinPath(path).c_str());
  ComponentPath root = ClimbToPartitionRoot(path, true);
  if (line.IsOn()) line.Append(" r=%s ", JoinPath(root).c_str());
  return root;
}

}  // namespace bh
