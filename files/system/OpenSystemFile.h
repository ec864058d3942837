#pragma once
// The open of a regular file behind File and AsyncFile: open(2) with the
// flags of the open-mode letters, close-on-exec, refusing anything that is
// not a regular file without ever blocking on it, entering the open into
// the process's share table, and truncating only once the sharing check
// has passed.
#include <cstdint>
#include <string>

namespace bh {

class OpenMode;
class ShareLease;

// 0 with `fd` open and `lease` held, or the failure's code with nothing
// left open or held.
uint32_t OpenSystemFile(const std::string& systemPath, const OpenMode& mode, int& fd, ShareLease& lease);

}  // namespace bh
