#include "files/system/FileIdentity.h"

#include <cstdlib>

#include "base/text/NumberText.h"
#include "files/system/MountTable.h"

namespace bh {

std::string FileIdText(const struct stat& st) {
  return UInt64ToString(static_cast<uint64_t>(st.st_dev)) + "_" + UInt64ToString(static_cast<uint64_t>(st.st_ino));
}

bool PartitionIdOfPath(const ComponentPath& path, std::string& id, size_t* prefixLength) {
  ComponentPath prefix = path;
  while (!prefix.empty()) {
    char* resolved = realpath(JoinPath(prefix).c_str(), nullptr);
    if (resolved) {
      id = MountPointOf(resolved);
      std::free(resolved);
      if (prefixLength) *prefixLength = prefix.size();
      return true;
    }
    prefix.pop_back();
  }
  return false;
}

}  // namespace bh
