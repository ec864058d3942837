#pragma once
// Runs one operation of an open file under the file system's usage
// category with the operation's sub-category, and gives the caller's tag
// back at its end (only while usage tracking is on).
#include <cstdint>

#include "core/usage/AllocCategoryScope.h"

namespace bh {

inline constexpr uint8_t kFileUsageCategory = 15;

// The sub-categories of the operations of open files.
enum FileUsage : uint8_t {
  kFileUsageSeek = 1,
  kFileUsageLength = 2,
  kFileUsageQuery = 3,  // position, sparseness, times
  kFileUsageSetTimes = 4,
  kFileUsageRead = 5,
  kFileUsageWrite = 6,  // writes and flushes
  kFileUsageSyncQuery = 7,  // the synchronous queries of asynchronous files
  kFileUsageOpen = 8,
};

class FileUsageScope {
 public:
  explicit FileUsageScope(uint8_t subcategory) : scope_(kFileUsageCategory, subcategory) {}

 private:
  AllocCategoryScope scope_;
};

}  // namespace bh
