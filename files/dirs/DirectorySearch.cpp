#include "files/dirs/DirectorySearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/usage/UsageCounters.h"
#include "files/error/FileError.h"
#include "files/system/FileTimes.h"

namespace bh {
namespace {

bool IsListedKind(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

enum class Listing { Skip, Charge, List };

// What becomes of an entry: devices, FIFOs, sockets and (unless asked for)
// hidden names are skipped; "." and ".." are charged but never listed. The
// entry's type comes from the folder itself where the file system gives
// it; links and unknown types are looked up (a link counts as what it
// points to, a dangling link as a file).
Listing Classify(int folder, const dirent& entry, HiddenEntries hidden) {
  const char* name = entry.d_name;
  const bool dots = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
  if (name[0] == '.' && !dots && hidden == HiddenEntries::Exclude) return Listing::Skip;
  bool listed;
  switch (entry.d_type) {
    case DT_REG:
    case DT_DIR:
      listed = true;
      break;
    case DT_CHR:
    case DT_BLK:
    case DT_FIFO:
    case DT_SOCK:
      listed = false;
      break;
    default: {
      struct stat st;
      if (fstatat(folder, name, &st, 0) == 0) {
        listed = IsListedKind(st.st_mode);
      } else {
        listed = fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      }
    }
  }
  if (!listed) return Listing::Skip;
  return dots ? Listing::Charge : Listing::List;
}

}  // namespace

uint32_t DirectorySearch::Open(const ComponentPath& path, HiddenEntries hidden,
                               std::unique_ptr<DirectorySearch>& search) {
  search.reset();
  if (!IsValidComponentPath(path)) return file_error::kInvalidName;
  const std::string text = path.empty() ? std::string("/") : JoinPath(path);
  const int fd = open(text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // The folder of the listing is missing, whatever is missing above it.
    return errno == ENOENT ? file_error::kPathNotFound : FileErrorFromErrno(errno);
  }
  std::unique_ptr<DirectorySearch> opened(new DirectorySearch(fd));
  // The reading goes through a second descriptor, so that the stream's
  // position and buffer never touch the one kept for look-ups.
  const int readFd = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readFd < 0) return FileErrorFromErrno(errno);
  DIR* dir = fdopendir(readFd);
  if (!dir) {
    const int err = errno;
    close(readFd);
    return FileErrorFromErrno(err);
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (!entry) break;
    const Listing listing = Classify(fd, *entry, hidden);
    if (listing == Listing::Skip) continue;
    opened->readCost_ += std::strlen(entry->d_name) + kDirectoryListingCost;
    if (listing == Listing::List) opened->names_.emplace_back(entry->d_name);
  }
  const int err = errno;
  closedir(dir);
  if (err != 0) return FileErrorFromErrno(err);
  std::sort(opened->names_.begin(), opened->names_.end());
  search = std::move(opened);
  return file_error::kNone;
}

DirectorySearch::~DirectorySearch() { Close(); }

void DirectorySearch::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  names_.clear();
  next_ = 0;
}

uint32_t DirectorySearch::CheckFolder() const {
  if (fd_ < 0) return file_error::kInvalidHandle;
  struct stat st;
  if (fstat(fd_, &st) != 0) return FileErrorFromErrno(errno);
  // A removed folder keeps its descriptor working but has no links left.
  if (st.st_nlink == 0) return file_error::kPathNotFound;
  return file_error::kNone;
}

uint32_t DirectorySearch::NextNames(uint64_t limit, std::vector<std::string>& batch) {
  if (const uint32_t err = CheckFolder(); err != 0) return err;
  while (batch.size() < limit && next_ < names_.size()) batch.push_back(std::move(names_[next_++]));
  return file_error::kNone;
}

uint32_t DirectorySearch::NextEntries(uint64_t limit, std::vector<DirectoryEntry>& batch) {
  if (const uint32_t err = CheckFolder(); err != 0) return err;
  while (batch.size() < limit && next_ < names_.size()) {
    std::string name = std::move(names_[next_++]);
    struct stat st;
    if (fstatat(fd_, name.c_str(), &st, 0) != 0) {
      // A dangling link is listed as a file; an entry that is gone is left out.
      if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    }
    // It may have become a device or FIFO since the folder was read.
    if (!IsListedKind(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
    DirectoryEntry entry;
    entry.lastModified = FileTimeSeconds(st.st_mtim);
    entry.created = CreationTimeSeconds(fd_, name.c_str(), st);
    entry.isDirectory = S_ISDIR(st.st_mode);
    entry.length = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    entry.name = std::move(name);
    batch.push_back(std::move(entry));
  }
  return file_error::kNone;
}

}  // namespace bh
