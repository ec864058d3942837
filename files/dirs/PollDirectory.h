#pragma once
// Noticing new entries of a folder without change notifications: the folder
// is listed again and again (in batches of 30 names, 3 seconds apart, 8
// seconds between listings) and each name that the previous listing did not
// have is reported. The first listing only records. A poll keeps 64-bit
// hashes of the names, not the names. It cannot report removals or
// changes of contents, and does not look into subfolders.
//
// WatchOrPollDirectory is the entry point for callers that want a watch:
// its mode picks a plain watch, polling, or a watch that falls back to
// polling where the file system has no change notifications.
//
// Main thread only. The stop callables end the operation at any time,
// also from inside a notification, any number of times; neither callable
// is called afterwards. Errors arrive from tasks, never inside the call.
#include <cstdint>
#include <functional>
#include <string>

#include "core/object/HashName.h"
#include "files/dirs/WatchDirectory.h"
#include "files/jobs/CancelHandle.h"
#include "files/path/ComponentPath.h"
#include "files/FileIds.h"

namespace bh {

using PollNotification = std::function<void(const std::string& name)>;

inline constexpr uint32_t kPollBatchLimit = 30;
inline constexpr uint64_t kPollBatchPauseNs = 3'000'000'000ull;
inline constexpr uint64_t kPollScanPauseNs = 8'000'000'000ull;

static_assert(kPollMode == HashName("poll"));

// Among the flags only kWatchRemovals counts, and it cannot be had: it is
// answered with error 4665. Any error of a listing (2 or 3 when the folder
// is gone) ends the poll after one call of the error callable.
CancelCallable PollDirectory(const ComponentPath& path, uint32_t flags, PollNotification notification,
                             WatchError error);

// Polling reports each new name as a one-component path, never modified.
// Subtrees cannot be polled: kWatchSubtree with the polling or fallback
// mode is answered with error 4665. The fallback watches the folder alone
// and starts polling when the watch reports 4665 or 1.
CancelCallable WatchOrPollDirectory(const ComponentPath& path, uint32_t flags, uint32_t mode,
                                    WatchNotification notification, WatchError error);

}  // namespace bh
