#include "files/system/OpenSystemFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/error/FileError.h"
#include "files/system/OpenMode.h"
#include "files/system/ShareTable.h"
#include "files/system/SystemPath.h"

namespace bh {

uint32_t OpenSystemFile(const std::string& systemPath, const OpenMode& mode, int& fd, ShareLease& lease) {
  fd = -1;
  int opened;
  do {
    opened = open(systemPath.c_str(), mode.OpenFlags(), mode.CreateMode());
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    const int err = errno;
    if (err == EEXIST) return file_error::kFileExists;   // a create that must be new
    if (err == ENXIO) return file_error::kAccessDenied;  // a FIFO or socket, not a file
    return FileErrorForPath(err, systemPath);
  }
  struct stat st;
  uint32_t failure = 0;
  if (fstat(opened, &st) != 0) {
    failure = FileErrorFromErrno(errno);
  } else if (!S_ISREG(st.st_mode)) {
    failure = file_error::kAccessDenied;
  } else if (fcntl(opened, F_SETFL, fcntl(opened, F_GETFL) & ~O_NONBLOCK) != 0) {
    failure = FileErrorFromErrno(errno);
  } else {
    const uint8_t access = mode.Writes() ? (mode.Reads() ? kShareRead | kShareWrite : kShareWrite) : kShareRead;
    const uint8_t share = mode.SharesWrite() ? kShareRead | kShareWrite : kShareRead;
    if (!lease.Acquire(st.st_dev, st.st_ino, access, share)) {
      failure = file_error::kSharingViolation;
    } else if (mode.Truncates() && ftruncate(opened, 0) != 0) {
      failure = FileErrorFromErrno(errno);
      lease.Release();
    } else if (mode.Private() && mode.Writes() && (st.st_mode & 0077) != 0 && fchmod(opened, 0600) != 0) {
      // A file left by an earlier writer with wider access is narrowed
      // before anything private is written into it.
      failure = FileErrorFromErrno(errno);
      lease.Release();
    }
  }
  if (failure != 0) {
    close(opened);
    return failure;
  }
  fd = opened;
  return 0;
}

}  // namespace bh
