#pragma once
// Writing whole files. WriteFileAsync writes bytes into a file at its start,
// at an offset or at its end. ReplaceFileAsync replaces a file so that no
// reader ever sees it half written: the new contents go into a temporary
// file beside it (TempFilePath.h), which is flushed to the disk and then
// renamed over the old file, and the folder is flushed so that the rename
// outlives a crash. WriteFileCached, the write of the web pages, and
// AppendToFile run through the queue of whole-file jobs with its retries
// and drop the file's entries from the read cache. The synchronous forms
// throw the file exceptions.
//
// The asynchronous forms are called on the main thread, return a handle
// that abandons the write, and deliver the error code of the failing step
// (0 for success) once on the main thread, never inside the call. A failed
// replacement leaves the old file intact and the temporary file behind.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "files/jobs/CancelHandle.h"
#include "files/path/ComponentPath.h"

namespace bh {

// The offset that writes at the end of the file.
inline constexpr uint64_t kAppendOffset = UINT64_MAX;

using WholeWriteCompletion = std::function<void(uint32_t error)>;

// Opens with the caller's open-mode letters and "w"; offset 0 writes from
// the start, kAppendOffset at the end, anything else from that position.
CancelHandle WriteFileAsync(const ComponentPath& path, std::string data, uint64_t offset, std::string_view letters,
                            WholeWriteCompletion completion);
// A path without components delivers 2.
CancelHandle ReplaceFileAsync(const ComponentPath& path, std::string data, WholeWriteCompletion completion);
CancelHandle WriteFileCached(const ComponentPath& path, std::string data, WholeWriteCompletion completion);
// The same for secrets (private keys, the state that holds them): the file
// gets mode 0600 from the moment its temporary file is created, whatever
// the umask or the mode of the file it replaces.
CancelHandle ReplacePrivateFileAsync(const ComponentPath& path, std::string data, WholeWriteCompletion completion);
CancelHandle WritePrivateFileCached(const ComponentPath& path, std::string data, WholeWriteCompletion completion);
CancelHandle ReplaceFileQueued(const ComponentPath& path, std::string data, uint32_t attempt,
                               WholeWriteCompletion completion);
// Reads the file (a missing one counts as empty) and replaces it with its
// contents followed by `text`, inside one queued job.
CancelHandle AppendToFileAsync(const ComponentPath& path, std::string text, WholeWriteCompletion completion);
CancelHandle AppendToFileQueued(const ComponentPath& path, std::string text, uint32_t attempt,
                                WholeWriteCompletion completion);
CancelHandle AppendToFile(const ComponentPath& path, std::string text, WholeWriteCompletion completion);

void ReplaceFileSync(const ComponentPath& path, std::string_view data);
void WriteFileSync(const ComponentPath& path, std::string_view data, uint64_t offset, std::string_view letters);

}  // namespace bh
