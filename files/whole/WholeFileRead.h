#pragma once
// Reading whole files. ReadFileAsync opens, reads and closes a file on the
// AsyncFile workers; ReadFileCached, the read of the web pages, answers from
// the read cache when caching is on and otherwise reads through the queue
// of whole-file jobs, retrying momentary sharing and locking failures;
// ReadFileSync reads on the calling thread.
//
// The asynchronous forms are called on the main thread, return a handle
// that abandons the read, and deliver (data, error) once on the main thread,
// never inside the call. Errors are the code of the failing step, with
// empty data for a failure before the read.
#include <cstdint>
#include <functional>
#include <string>

#include "files/jobs/CancelHandle.h"
#include "files/path/ComponentPath.h"

namespace bh {

inline constexpr uint64_t kNoReadLimit = UINT64_MAX;

using WholeReadCompletion = std::function<void(std::string data, uint32_t error)>;

enum class ReadSharing {
  DenyWriters,   // others may only read the file meanwhile ("r")
  AllowWriters,  // others may write it too ("ro")
};

// At most `limit` bytes from `offset`; a file longer than the limit is not
// an error.
CancelHandle ReadFileAsync(const ComponentPath& path, uint64_t offset, uint64_t limit, ReadSharing sharing,
                           WholeReadCompletion completion);
CancelHandle ReadFileCached(const ComponentPath& path, uint64_t offset, uint64_t limit,
                            WholeReadCompletion completion);
// ReadFileAsync denying writers, as a job of the whole-file queue with its
// retries; `attempt` is the number of the first try (0 normally).
CancelHandle ReadFileQueued(const ComponentPath& path, uint64_t offset, uint64_t limit, uint32_t attempt,
                            WholeReadCompletion completion);
// Throws the file exceptions.
std::string ReadFileSync(const ComponentPath& path, uint64_t offset, uint64_t limit);

}  // namespace bh
