#pragma once
// The changes below one folder as the kernel reports them through inotify,
// turned into the changes a watch reports: names created, given by a
// rename, removed, or written to, as paths relative to the watched folder.
// One inotify watch per folder: with the subtree option every subfolder
// gets its own as it appears, and a new folder is listed at once, so that
// what was made in it before its watch existed is reported too. A rename
// is paired by the kernel's cookie and reports only the new name; an
// entry moved out of the tree counts as removed, one moved in as created.
// When the kernel's queue overflowed, one unknown change (an empty path)
// stands for what was lost.
//
// Used by one thread at a time; reading never blocks.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/path/ComponentPath.h"

struct inotify_event;

namespace bh {

// What a watch reports besides creations and renames, and how far it
// reaches.
enum WatchFlags : uint32_t {
  kWatchSubtree = 1,
  kWatchRemovals = 2,
  kWatchModifications = 4,
};

class InotifyWatch {
 public:
  enum class Action : uint8_t { Unknown = 0, Added = 1, Removed = 2, Modified = 3, RenamedNew = 5 };
  struct Change {
    ComponentPath path;  // relative to the watched folder; empty for an unknown change
    Action action;
    friend bool operator==(const Change&, const Change&) = default;
  };

  InotifyWatch() = default;
  ~InotifyWatch();
  InotifyWatch(const InotifyWatch&) = delete;
  InotifyWatch& operator=(const InotifyWatch&) = delete;

  // Starts watching the folder `root` (a path string). Returns 0, or the
  // code of the failure: 2 or 3 for a missing folder, 5 for one that may
  // not be read, 4672 when the system's limit of watches is reached.
  uint32_t Open(const std::string& root, uint32_t flags);
  // With the subtree option: watches the subfolders that exist now,
  // reporting nothing.
  void WatchExistingSubfolders();
  // Appends the changes queued so far and returns 0, or the code that ends
  // the watch: 4676 once the watched folder itself is removed or moved away.
  uint32_t ReadEvents(std::vector<Change>& changes);

  int Descriptor() const { return fd_; }
  size_t WatchedFolderCount() const { return folders_.size(); }

 private:
  struct PendingMove {
    uint32_t cookie;
    ComponentPath path;
    bool isDirectory;
  };
  enum class ReportContents { No, Yes };

  void Handle(const ::inotify_event& event, std::vector<Change>& changes);
  void Report(std::vector<Change>& changes, ComponentPath path, Action action) const;
  void FlushMove(std::vector<Change>& changes);
  void WatchTree(const ComponentPath& top, ReportContents report, std::vector<Change>& changes);
  void UnwatchTree(const ComponentPath& top);
  void MoveTree(const ComponentPath& from, const ComponentPath& to);
  std::string TextOf(const ComponentPath& relative) const;
  uint32_t Mask() const;

  int fd_ = -1;
  int rootWatch_ = -1;
  uint32_t flags_ = 0;
  std::string root_;
  std::unordered_map<int, ComponentPath> folders_;
  std::optional<PendingMove> pendingMove_;
  uint32_t ended_ = 0;
  std::vector<char> buffer_;
};

}  // namespace bh
