#pragma once
// Queued whole-file operations and their retries. A queued operation runs
// one try at a time through the FileJobQueue; a try that fails with a code
// that means "momentarily locked, busy or refused" is tried again after a
// short random pause, at most eight times.
//
// Main thread only.
#include <cstdint>
#include <functional>

#include "files/jobs/CancelHandle.h"

namespace bh {

// Tries 0 to 8: a try numbered up to this one may be followed by another.
inline constexpr uint32_t kLastRetriedAttempt = 7;
inline constexpr uint32_t kRetryPauseMinMs = 1200;
inline constexpr uint32_t kRetryPauseSpreadMs = 500;

// Access denied, not ready, sharing and lock violations.
bool IsRetriedFileError(uint32_t error);
// 1200 to 1699 ms, from the process's ordinary pseudo-random generator.
uint32_t NextRetryPauseMs();

// Runs `task` on the main thread after `delayMs`; returns its cancel. The
// default is a timed task of the application; tests put in their own.
using RetryTimer = std::function<CancelCallable(uint32_t delayMs, std::function<void()> task)>;
// An empty timer restores the default.
void SetRetryTimer(RetryTimer timer);

// One try of an operation: starts it and returns its handle. The operation's
// completion keeps whatever data it delivers and calls `finished` with its
// error code.
using FileTry = std::function<CancelHandle(std::function<void(uint32_t error)> finished)>;

// Queues tries of `start`, beginning with try number `attempt`, until one
// ends with a code that is not retried or try 8 has ended, then calls
// `deliver` with the last code. The returned handle follows the operation
// through the queue, the pauses and the tries.
CancelHandle RunQueuedWithRetries(FileTry start, std::function<void(uint32_t error)> deliver, uint32_t attempt);

}  // namespace bh
