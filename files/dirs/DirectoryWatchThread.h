#pragma once
// The one thread that waits for the change notifications of every
// directory watch of the process and hands what it reads to the watch.
// Nothing else waits for them: the main thread learns of changes through
// the tasks that the watches post.
#include <cstdint>
#include <memory>
#include <vector>

#include "files/dirs/InotifyWatch.h"

namespace bh {

// A watch as the thread sees it.
class WatchedFolder {
 public:
  virtual ~WatchedFolder() = default;
  InotifyWatch& Inotify() { return inotify_; }
  // On the watch thread: the changes just read, and the code that ended the
  // watch (0 while it goes on). After an end the thread lets go of it.
  virtual void Publish(std::vector<InotifyWatch::Change> changes, uint32_t error) = 0;

 protected:
  InotifyWatch inotify_;
};

class DirectoryWatchThread {
 public:
  // Any thread. The thread starts with the first watch. A folder that was
  // opened (InotifyWatch::Open) is taken over; its subfolders are watched
  // from the thread.
  static void Add(std::shared_ptr<WatchedFolder> folder);
  // The thread lets go of the folder (and so closes its descriptor, once
  // nothing else holds it). Nothing more is published after the thread has
  // seen the removal.
  static void Remove(std::shared_ptr<WatchedFolder> folder);
};

}  // namespace bh
