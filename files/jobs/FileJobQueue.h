#pragma once
// The one process-wide queue of whole-file jobs. Cached reads, cached
// writes and appends pass through it so that exactly one of them runs at a
// time, in the order they were asked for: a read queued after a write of
// the same file sees the written contents. The queue has no length limit;
// entries still queued at exit are dropped without running.
//
// Main thread only.
#include <cstddef>
#include <functional>

#include "files/jobs/CancelHandle.h"

namespace bh {

// Called by a job exactly once, when its work has finished and before it
// delivers its result (never from inside its own start). It starts the next
// queued job at once.
using FileJobDone = std::function<void()>;
// Starts a job's work and returns the handle that cancels it.
using FileJob = std::function<CancelHandle(FileJobDone done)>;

// Appends the job; when the queue was idle the job starts before this
// returns. The handle removes a waiting job; for a running one it cancels
// the job's current step and starts the next job; after the job called
// done it does nothing.
CancelHandle EnqueueFileJob(FileJob job);

// Jobs queued, the running one included.
size_t FileJobQueueLength();

}  // namespace bh
