#include "files/system/RenameCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "files/error/FileError.h"
#include "files/system/SystemPath.h"

namespace bh {

uint32_t RenameError(int err, const std::string& from, const std::string& to) {
  if (err != ENOENT) return FileErrorFromErrno(err);
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return FileErrorForPath(ENOENT, from);
  return FileErrorForPath(ENOENT, to);
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link cannot replace anything.
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    if (unlink(from.c_str()) != 0) {
      const int err = errno;
      unlink(to.c_str());
      return err;
    }
    return 0;
  }
  if (lstat(to.c_str(), &st) == 0) return EEXIST;
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool SyncFolder(const std::string& folder) {
  const int fd = open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

}  // namespace bh
