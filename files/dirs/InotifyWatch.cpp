#include "files/dirs/InotifyWatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/error/FileError.h"
#include "files/system/SystemPath.h"

namespace bh {
namespace {

constexpr size_t kReadBufferSize = 64 * 1024;
// The two halves of a rename are queued one right after the other; when a
// read ends between them, the second is waited for this long before the
// first counts as a move out of the tree.
constexpr int kRenamePairWaitMs = 20;

bool StartsWith(const ComponentPath& path, const ComponentPath& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

uint32_t AddWatchError(int err, const std::string& path) {
  if (err == ENOSPC) return file_error::kBuffersFull;  // the user's limit of inotify watches
  // A file system without change notifications: callers may poll instead.
  if (err == ENOTSUP || err == ENOSYS) return file_error::kOperationNotSupported;
  if (err == ENOENT) return FileErrorForPath(err, path);
  return FileErrorFromErrno(err);
}

}  // namespace

InotifyWatch::~InotifyWatch() {
  if (fd_ >= 0) close(fd_);
}

uint32_t InotifyWatch::Mask() const {
  uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                  IN_EXCL_UNLINK | IN_ONLYDIR;
  if (flags_ & kWatchModifications) mask |= IN_MODIFY;
  return mask;
}

std::string InotifyWatch::TextOf(const ComponentPath& relative) const {
  return relative.empty() ? root_ : root_ + "/" + JoinComponents(relative);
}

uint32_t InotifyWatch::Open(const std::string& root, uint32_t flags) {
  flags_ = flags;
  root_ = root;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return AddWatchError(errno, root);
  // The watched folder itself may be a link; the folders below it are
  // watched only where they really are below it.
  rootWatch_ = inotify_add_watch(fd_, root.c_str(), Mask());
  if (rootWatch_ < 0) return AddWatchError(errno, root);
  folders_[rootWatch_] = {};
  return file_error::kNone;
}

void InotifyWatch::WatchExistingSubfolders() {
  if (!(flags_ & kWatchSubtree) || rootWatch_ < 0) return;
  std::vector<Change> none;
  WatchTree({}, ReportContents::No, none);
}

// Watches `top` and every folder below it; with ReportContents::Yes every
// entry found is reported as created.
void InotifyWatch::WatchTree(const ComponentPath& top, ReportContents report, std::vector<Change>& changes) {
  std::vector<ComponentPath> folders = {top};
  while (!folders.empty() && ended_ == 0) {
    ComponentPath folder = std::move(folders.back());
    folders.pop_back();
    const std::string text = TextOf(folder);
    if (!folder.empty()) {
      const int watch = inotify_add_watch(fd_, text.c_str(), Mask() | IN_DONT_FOLLOW);
      if (watch < 0) {
        // Gone again, or not ours to read: nothing to watch there.
        if (errno == ENOSPC) ended_ = file_error::kBuffersFull;
        continue;
      }
      folders_[watch] = folder;
    }
    const int fd = open(text.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    DIR* dir = fdopendir(fd);
    if (!dir) {
      close(fd);
      continue;
    }
    while (const dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      ComponentPath child = folder;
      child.emplace_back(entry->d_name);
      bool isDirectory = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st;
        isDirectory = fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      if (report == ReportContents::Yes) Report(changes, child, Action::Added);
      if (isDirectory) folders.push_back(std::move(child));
    }
    closedir(dir);
  }
}

void InotifyWatch::UnwatchTree(const ComponentPath& top) {
  for (auto it = folders_.begin(); it != folders_.end();) {
    if (it->first != rootWatch_ && StartsWith(it->second, top)) {
      inotify_rm_watch(fd_, it->first);
      it = folders_.erase(it);
    } else {
      ++it;
    }
  }
}

void InotifyWatch::MoveTree(const ComponentPath& from, const ComponentPath& to) {
  for (auto& [watch, path] : folders_) {
    if (watch == rootWatch_ || !StartsWith(path, from)) continue;
    ComponentPath moved = to;
    moved.insert(moved.end(), path.begin() + from.size(), path.end());
    path = std::move(moved);
  }
}

void InotifyWatch::Report(std::vector<Change>& changes, ComponentPath path, Action action) const {
  if (action == Action::Removed && !(flags_ & kWatchRemovals)) return;
  if (action == Action::Modified && !(flags_ & kWatchModifications)) return;
  changes.push_back({std::move(path), action});
}

// A rename whose second half never came moved the entry out of the tree.
void InotifyWatch::FlushMove(std::vector<Change>& changes) {
  if (!pendingMove_) return;
  PendingMove move = std::move(*pendingMove_);
  pendingMove_.reset();
  if (move.isDirectory) UnwatchTree(move.path);
  Report(changes, std::move(move.path), Action::Removed);
}

void InotifyWatch::Handle(const inotify_event& event, std::vector<Change>& changes) {
  if (pendingMove_ && !((event.mask & IN_MOVED_TO) && event.cookie == pendingMove_->cookie)) FlushMove(changes);
  if (event.mask & IN_Q_OVERFLOW) {
    // What was lost cannot be told; folders made meanwhile are watched now.
    changes.push_back({{}, Action::Unknown});
    WatchExistingSubfolders();
    return;
  }
  const auto found = folders_.find(event.wd);
  if (found == folders_.end()) return;
  if (event.wd == rootWatch_ && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))) {
    ended_ = file_error::kPathRemoved;
    return;
  }
  if (event.mask & IN_IGNORED) {
    folders_.erase(found);
    return;
  }
  if (event.len == 0 || event.name[0] == 0) return;
  ComponentPath path = found->second;
  path.emplace_back(event.name);
  const bool isDirectory = event.mask & IN_ISDIR;
  const bool subtree = flags_ & kWatchSubtree;
  if (event.mask & IN_MOVED_FROM) {
    pendingMove_ = PendingMove{event.cookie, std::move(path), isDirectory};
  } else if (event.mask & IN_MOVED_TO) {
    if (pendingMove_) {
      if (isDirectory && subtree) MoveTree(pendingMove_->path, path);
      pendingMove_.reset();
      Report(changes, std::move(path), Action::RenamedNew);
    } else {
      if (isDirectory && subtree) WatchTree(path, ReportContents::No, changes);
      Report(changes, std::move(path), Action::Added);
    }
  } else if (event.mask & IN_CREATE) {
    Report(changes, path, Action::Added);
    // Whatever was made in the new folder before its watch existed is
    // found by listing it.
    if (isDirectory && subtree) WatchTree(path, ReportContents::Yes, changes);
  } else if (event.mask & IN_DELETE) {
    Report(changes, std::move(path), Action::Removed);
  } else if (event.mask & IN_MODIFY) {
    Report(changes, std::move(path), Action::Modified);
  }
}

uint32_t InotifyWatch::ReadEvents(std::vector<Change>& changes) {
  if (fd_ < 0) return file_error::kInvalidHandle;
  buffer_.resize(kReadBufferSize);
  while (ended_ == 0) {
    const ssize_t count = read(fd_, buffer_.data(), buffer_.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return FileErrorFromErrno(errno);
      if (pendingMove_) {
        pollfd wait = {fd_, POLLIN, 0};
        if (poll(&wait, 1, kRenamePairWaitMs) > 0) continue;
      }
      break;
    }
    for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= count && ended_ == 0;) {
      // The kernel pads each record so that the next one starts aligned.
      const auto* event = reinterpret_cast<const inotify_event*>(buffer_.data() + offset);
      Handle(*event, changes);
      offset += ssize_t(sizeof(inotify_event) + event->len);
    }
  }
  FlushMove(changes);
  return ended_;
}

}  // namespace bh
