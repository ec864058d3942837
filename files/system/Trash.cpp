#include "files/system/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "base/text/NumberText.h"
#include "files/error/FileError.h"
#include "files/system/MountTable.h"

namespace bh {
namespace {

constexpr int kMaxNameAttempts = 1000;

std::string HomeTrash() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::string(data) + "/Trash";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share/Trash";
  return {};
}

// Creates each missing folder of `path` (mode 0700 for the ones made).
bool MakeFolders(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string prefix = path.substr(0, pos);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A trash folder at the top of another partition must be the user's own
// real folder, never a link someone else planted there.
bool PrepareTopTrash(const std::string& trash) {
  if (mkdir(trash.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(trash.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  return MakeFolders(trash + "/files") && MakeFolders(trash + "/info");
}

// Path= of the info file: RFC 2396 escaping, "/" kept.
std::string EscapedPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       std::string_view("-_.!~*'()/").find(c) != std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

std::string DeletionDate() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Moves the item into one trash folder. EXDEV tells the caller to try the
// trash of the item's own partition.
int MoveInto(const std::string& trash, const std::string& item, const std::string& recordedPath) {
  const std::string base = item.substr(item.rfind('/') + 1);
  const std::string info = "[Trash Info]\nPath=" + EscapedPath(recordedPath) + "\nDeletionDate=" + DeletionDate() + "\n";
  for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    const std::string name = attempt == 1 ? base : base + "." + UIntToString(static_cast<uint32_t>(attempt));
    const std::string infoPath = trash + "/info/" + name + ".trashinfo";
    const std::string target = trash + "/files/" + name;
    // The info file, made exclusively, reserves the name.
    const int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    const bool written = WriteAll(fd, info);
    close(fd);
    struct stat st;
    if (!written || lstat(target.c_str(), &st) == 0) {
      unlink(infoPath.c_str());
      if (!written) return EIO;
      continue;
    }
    if (rename(item.c_str(), target.c_str()) == 0) return 0;
    const int err = errno;
    unlink(infoPath.c_str());
    return err;
  }
  return EEXIST;
}

}  // namespace

uint32_t MoveToTrash(const std::string& systemPath) {
  struct stat st;
  if (lstat(systemPath.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? file_error::kFileNotFound : FileErrorFromErrno(errno);
  }
  const std::string home = HomeTrash();
  int err = EXDEV;
  if (!home.empty() && MakeFolders(home + "/files") && MakeFolders(home + "/info")) {
    err = MoveInto(home, systemPath, systemPath);
  }
  if (err == EXDEV) {
    // The item's own partition: its folder resolved, then its mount point.
    const size_t slash = systemPath.rfind('/');
    const std::string folder = slash == 0 ? std::string("/") : systemPath.substr(0, slash);
    char* resolved = realpath(folder.c_str(), nullptr);
    if (!resolved) return FileErrorFromErrno(errno);
    const std::string item = std::string(resolved) + (std::string(resolved) == "/" ? "" : "/") +
                             systemPath.substr(slash + 1);
    std::free(resolved);
    const std::string top = MountPointOf(item);
    const std::string trash = (top == "/" ? "" : top) + "/.Trash-" + UIntToString(getuid());
    if (!PrepareTopTrash(trash)) return file_error::kAccessDenied;
    // Items in a partition's own trash record their path from its top.
    err = MoveInto(trash, systemPath, top == "/" ? item : item.substr(top.size() + 1));
  }
  return err == 0 ? 0 : FileErrorFromErrno(err);
}

}  // namespace bh
