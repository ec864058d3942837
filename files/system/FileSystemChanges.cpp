#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/time/DateFormat.h"
#include "files/error/FileError.h"
#include "files/log/FileLog.h"
#include "files/system/File.h"
#include "files/system/FileSystem.h"
#include "files/system/FileTimes.h"
#include "files/system/RenameCalls.h"
#include "files/system/SystemPath.h"
#include "files/system/Trash.h"

namespace bh {
namespace {

constexpr uint64_t kCopyStep = 32768;

}  // namespace

void FileSystem::SetTimes(const ComponentPath& path, uint64_t lm, uint64_t la, uint64_t cr) {
  FileLogLine line;
  if (line.IsOn()) {
    line.Append("FileSystem::SetTimes fn=%s lm=%s la=%s cr=%s", JoinPath(path).c_str(), FormatLogTime(lm).c_str(),
                FormatLogTime(la).c_str(), FormatLogTime(cr).c_str());
  }
  if (path.empty()) {
    line.Append("  notfound  ");
    throw FileNotFoundException();
  }
  const std::string systemPath = SystemPathOf(path, line);
  IsDirectory(path);
  struct stat st;
  if (lm == 0 && la == 0) {
    // Nothing to set; the path must still exist.
    if (stat(systemPath.c_str(), &st) != 0) ThrowLoggedFileError(line, FileErrorForPath(errno, systemPath));
    return;
  }
  timespec times[2] = {TimespecFromSeconds(la), TimespecFromSeconds(lm)};
  if (la == 0) times[0].tv_nsec = UTIME_OMIT;
  if (lm == 0) times[1].tv_nsec = UTIME_OMIT;
  if (utimensat(AT_FDCWD, systemPath.c_str(), times, 0) != 0) {
    ThrowLoggedFileError(line, FileErrorForPath(errno, systemPath));
  }
}

void FileSystem::CreateDir(const ComponentPath& path, DirCreation creation) {
  FileLogLine line;
  if (line.IsOn()) {
    line.Append("FileSystem::CreateDir(%s,%u)", JoinPath(path).c_str(), creation == DirCreation::WithParents ? 1u : 0u);
  }
  if (path.empty()) {
    line.Append("  exists  ");
    throw FileExistsException();
  }
  const std::string systemPath = SystemPathOf(path, line);
  if (creation == DirCreation::WithParents && path.size() >= 2) {
    const ComponentPath parent = ParentPath(path);
    if (!IsDirectory(parent)) CreateDir(parent, DirCreation::WithParents);
  }
  if (mkdir(systemPath.c_str(), 0777) != 0) ThrowLoggedFileError(line, FileErrorForPath(errno, systemPath));
}

void FileSystem::Trash(const ComponentPath& path) {
  FileLogLine line;
  if (line.IsOn()) line.Append("FileSystem::Trash(%s)", path.empty() ? "test" : JoinPath(path).c_str());
  if (path.empty()) return;
  const std::string systemPath = SystemPathOf(path, line);
  const uint32_t code = MoveToTrash(systemPath);
  if (code == 0 || code == file_error::kFileNotFound || code == file_error::kPathNotFound) return;
  line.Append(" op_not_supp ");
  throw OperationNotSupportedException();
}

void FileSystem::Remove(const ComponentPath& path) {
  FileLogLine line;
  if (line.IsOn()) line.Append("FileSystem::Remove(%s)", JoinPath(path).c_str());
  if (path.empty()) {
    line.Append(" filenotfound ");
    throw FileNotFoundException();
  }
  const std::string systemPath = SystemPathOf(path, line);
  int result;
  if (IsDirectory(path)) {
    result = rmdir(systemPath.c_str());
    // A link to a folder is removed itself, never its target.
    if (result != 0 && errno == ENOTDIR) result = unlink(systemPath.c_str());
  } else {
    result = unlink(systemPath.c_str());
  }
  if (result != 0) {
    const int err = errno;
    ThrowLoggedFileError(line, err == EEXIST ? file_error::kDirNotEmpty : FileErrorForPath(err, systemPath));
  }
}

void FileSystem::Rename(const ComponentPath& from, const ComponentPath& to, uint32_t mode) {
  FileLogLine line;
  if (line.IsOn()) line.Append("FileSystem::Rename(%s,%s)", JoinPath(from).c_str(), JoinPath(to).c_str());
  if (from.empty() || to.empty()) {
    line.Append(" filenotfound ");
    throw FileNotFoundException();
  }
  const std::string fromPath = SystemPathOf(from, line);
  const std::string toPath = SystemPathOf(to, line);
  if (mode != kNoTargetCheckId) {
    if (IsDirectory(to)) {
      line.Append(" direxists ");
      throw FileExistsException();
    }
    if (IsFile(to) && GetFileID(from) != GetFileID(to)) {
      line.Append(" exists ");
      throw FileExistsException();
    }
  }
  const int err = RenameNoReplace(fromPath, toPath);
  if (err != 0) ThrowLoggedFileError(line, RenameError(err, fromPath, toPath));
}

void FileSystem::Move(const ComponentPath& from, const ComponentPath& to) {
  FileLogLine line;
  if (line.IsOn()) line.Append("FileSystem::Move(%s,%s)", JoinPath(from).c_str(), JoinPath(to).c_str());
  if (from.empty() || to.empty()) {
    line.Append(" filenotfound ");
    throw FileNotFoundException();
  }
  const std::string fromPath = SystemPathOf(from, line);
  const std::string toPath = SystemPathOf(to, line);
  if (rename(fromPath.c_str(), toPath.c_str()) != 0) {
    ThrowLoggedFileError(line, RenameError(errno, fromPath, toPath));
  }
}

void FileSystem::Copy(const ComponentPath& from, const ComponentPath& to, CopyMode mode) {
  FileLogLine line;
  if (line.IsOn()) line.Append("FileSystem::Copy(%s,%s)", JoinPath(from).c_str(), JoinPath(to).c_str());
  const InterfacePtr<IFile> source = OpenFileObject(from, "r");
  const InterfacePtr<IFile> target = OpenFileObject(to, mode == CopyMode::Overwrite ? "cwt" : "cwe");
  while (true) {
    const std::string chunk = source->Read(kCopyStep, true);
    target->Write(chunk);
    if (chunk.size() < kCopyStep) break;
  }
}

void FileSystem::Link(const ComponentPath& target, const ComponentPath& link) {
  FileLogLine line;
  if (line.IsOn()) line.Append("FileSystem::Link(%s,%s)", JoinPath(target).c_str(), JoinPath(link).c_str());
  if (target.empty() || link.empty()) {
    line.Append(" filenotfound ");
    throw FileNotFoundException();
  }
  const std::string targetPath = SystemPathOf(target, line);
  const std::string linkPath = SystemPathOf(link, line);
  IsDirectory(target);
  // A link that could not be made is a failure like any other.
  if (symlink(targetPath.c_str(), linkPath.c_str()) != 0) {
    ThrowLoggedFileError(line, FileErrorForPath(errno, linkPath));
  }
}

}  // namespace bh
