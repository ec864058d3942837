#pragma once
// Telling a caller about changes below a folder: names created or given by
// a rename, and with the flags of InotifyWatch.h names removed and files
// written to. The watch thread reads the changes as they happen and the
// caller's notification gets them on the main thread, each as the changed
// name's path relative to the watched folder. An empty path is a change
// that could not be told (the system dropped notifications): the caller
// should look at the whole folder again.
//
// A failure ends the watch and reaches the error callable once, always
// from a task of the main loop, never inside WatchDirectory: 2 or 3 for a
// folder that is missing at the start, 4676 when the watched folder is
// removed or moved away while watched.
//
// Main thread only: the call and the returned stop callable, which ends the
// watch at any time, also from inside the notification (later changes of
// the same batch are dropped), and any number of times. After it neither
// callable is called again.
#include <cstdint>
#include <functional>

#include "files/dirs/InotifyWatch.h"
#include "files/jobs/CancelHandle.h"
#include "files/path/ComponentPath.h"

namespace bh {

// `modified` is true only for a change of a file's contents.
using WatchNotification = std::function<void(const ComponentPath& relative, bool modified)>;
using WatchError = std::function<void(uint32_t error)>;

CancelCallable WatchDirectory(const ComponentPath& path, uint32_t flags, WatchNotification notification,
                              WatchError error);

// Whether one watch with kWatchSubtree covers the folder and every folder
// below it: it does.
bool ReturnTrue();

}  // namespace bh
