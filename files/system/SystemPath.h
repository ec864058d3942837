#pragma once
// The step between a component path and a system call: the path string,
// refused before any call when a component is empty, "." or ".." or holds
// "/" or NUL; and the code of a failed call, telling a missing file (2)
// from a missing folder (3).
#include <cstdint>
#include <string>

#include "files/path/ComponentPath.h"

namespace bh {

class FileLogLine;

// The absolute path string of `path`. An invalid component appends
// " ec=123 " to the line and throws the invalid-name failure.
std::string SystemPathOf(const ComponentPath& path, FileLogLine& line);

// The code of `err` from a call on `systemPath`: ENOENT gives 2 when the
// folder that should hold the path exists and 3 when it does not.
uint32_t FileErrorForPath(int err, const std::string& systemPath);

// Appends " ec=%d " with the code and throws its exception.
[[noreturn]] void ThrowLoggedFileError(FileLogLine& line, uint32_t code);

}  // namespace bh
