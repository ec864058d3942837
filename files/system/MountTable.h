#pragma once
// The mount points of this process's view of the file systems, read from
// /proc/self/mountinfo on every call (nothing is cached: mounts change).
#include <string>
#include <vector>

namespace bh {

// The mount points, unescaped, in the order the kernel lists them.
std::vector<std::string> ReadMountPoints();
// The mount point that holds `resolvedPath` (an absolute path without
// symbolic links, "." or ".."): the longest mount point that is a whole-
// component prefix of it. "/" when the table cannot be read.
std::string MountPointOf(const std::string& resolvedPath);

}  // namespace bh
