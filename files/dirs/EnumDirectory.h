#pragma once
// Listing a folder without blocking the main thread. The folder is read on
// a worker of the file system's pool and the entries come back to the
// caller's completion on the main thread in batches of at most the batch
// limit, sorted by name. A batch that ended at the limit carries a
// continuation that fetches the next one; the last batch carries none.
// Every failure reaches the completion as an error code; nothing throws.
//
// Main thread only: the call, the continuation and the cancel handle. The
// completion is never called from inside the call that starts a step.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/dirs/DirectoryEntry.h"
#include "files/jobs/CancelHandle.h"
#include "files/path/ComponentPath.h"

namespace bh {

// Fetches the next batch, once; later calls, and calls after a cancel, do
// nothing.
using EnumContinuation = std::function<void()>;
using EnumNamesCompletion =
    std::function<void(std::vector<std::string> names, uint32_t error, EnumContinuation next)>;
using EnumEntriesCompletion =
    std::function<void(std::vector<DirectoryEntry> entries, uint32_t error, EnumContinuation next)>;

// Everything in one batch.
inline constexpr uint64_t kEnumWholeFolder = ~uint64_t(0);

// The names form and the entries form. A batch limit of 0 counts as 1.
// The error is 0, or the code that ended the listing (3 for a missing
// folder, 5 for one that may not be read, 123 for an invalid path); with
// an error the batch holds what was gathered before it and no
// continuation. A folder with exactly a multiple of the limit ends with an
// empty final batch.
//
// The returned handle cancels at any time, also from inside the completion
// (which then is not called again) and any number of times. A caller that
// stops before the final batch should call it: only the final batch, a
// cancel or a later continuation let go of the open folder.
CancelCallable EnumDirectory(const ComponentPath& path, HiddenEntries hidden, uint64_t batchLimit,
                           EnumNamesCompletion completion);
CancelCallable EnumDirectory(const ComponentPath& path, HiddenEntries hidden, uint64_t batchLimit,
                           EnumEntriesCompletion completion);

}  // namespace bh
