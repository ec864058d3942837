#pragma once
// Resource use charged to usage tags: bytes and operations of file reads and
// writes, file-system queries and changes, and the open file handles,
// directory searches and watches that a tag holds. Every count goes to the
// calling thread's current tag and does nothing while usage tracking is off
// (UsageTag.h).
#include <cstdint>
#include <functional>

namespace bh {

// Each adds the amount and one operation, and returns the amount.
uint64_t CountFileBytesRead(uint64_t count);
uint64_t CountFileBytesWritten(uint64_t count);
uint64_t CountFileSystemQuery(uint64_t cost);
uint64_t CountFileSystemChange(uint64_t cost);

// Each counts one more held item against the current tag (raising the tag's
// highest count when it is passed) and returns the callable that takes it
// back; call that exactly once, when the item is let go. While tracking is
// off the callable does nothing.
std::function<void()> CountOpenFileHandle();
std::function<void()> TrackOpenSearch();
std::function<void()> TrackOpenWatch();

struct UsageAmount {
  uint64_t amount = 0;
  uint64_t operations = 0;
};
struct HeldCount {
  int64_t now = 0;
  int64_t highest = 0;
};
struct UsageCounters {
  UsageAmount fileRead;
  UsageAmount fileWritten;
  UsageAmount fileSystemQueries;
  UsageAmount fileSystemChanges;
  HeldCount openFileHandles;
  HeldCount openSearches;
  HeldCount openWatches;
};

// The counters of one tag (category in the low byte, as GetUsageTag gives it).
UsageCounters GetUsageCounters(uint16_t tag);

}  // namespace bh
