#pragma once
// The rename calls behind the moves of the file-system object, and the code
// of a failed rename.
#include <cstdint>
#include <string>

namespace bh {

// rename(2) that never replaces an existing target: 0 or the errno.
int RenameNoReplace(const std::string& from, const std::string& to);

// The code of a failed rename: a missing source is a missing file (or
// folder), anything else missing is the target's folder.
uint32_t RenameError(int err, const std::string& from, const std::string& to);

// fsync(2) of a folder, so that a rename inside it outlives a crash. False
// when the folder cannot be opened or flushed.
bool SyncFolder(const std::string& folder);

}  // namespace bh
