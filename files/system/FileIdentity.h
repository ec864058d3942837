#pragma once
// Identities of files and partitions as texts. A file's id is the same for
// every path that reaches it: its device and inode numbers in decimal,
// joined by "_". A partition's id is the mount point that holds a path.
#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "files/path/ComponentPath.h"

namespace bh {

std::string FileIdText(const struct stat& st);

// The mount point that holds the longest existing prefix of `path`, with
// symbolic links resolved, and the number of components of that prefix.
// False when no prefix of it exists.
bool PartitionIdOfPath(const ComponentPath& path, std::string& id, size_t* prefixLength = nullptr);

}  // namespace bh
