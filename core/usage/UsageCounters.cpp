#include "core/usage/UsageCounters.h"

#include <map>
#include <mutex>

#include "core/usage/UsageTag.h"

namespace bh {
namespace {

struct CounterTable {
  std::mutex mutex;
  std::map<uint16_t, UsageCounters> tags;
};

CounterTable& Table() {
  static CounterTable* table = new CounterTable;  // counted into until the process ends
  return *table;
}

uint64_t Add(UsageAmount UsageCounters::*which, uint64_t amount) {
  if (!UsageTagsOn()) return amount;
  CounterTable& table = Table();
  std::lock_guard lock(table.mutex);
  UsageAmount& counter = table.tags[GetUsageTag()].*which;
  counter.amount += amount;
  counter.operations += 1;
  return amount;
}

std::function<void()> Hold(HeldCount UsageCounters::*which) {
  if (!UsageTagsOn()) return [] {};
  const uint16_t tag = GetUsageTag();
  {
    CounterTable& table = Table();
    std::lock_guard lock(table.mutex);
    HeldCount& count = table.tags[tag].*which;
    if (++count.now > count.highest) count.highest = count.now;
  }
  return [tag, which] {
    CounterTable& table = Table();
    std::lock_guard lock(table.mutex);
    (table.tags[tag].*which).now -= 1;
  };
}

}  // namespace

uint64_t CountFileBytesRead(uint64_t count) { return Add(&UsageCounters::fileRead, count); }
uint64_t CountFileBytesWritten(uint64_t count) { return Add(&UsageCounters::fileWritten, count); }
uint64_t CountFileSystemQuery(uint64_t cost) { return Add(&UsageCounters::fileSystemQueries, cost); }
uint64_t CountFileSystemChange(uint64_t cost) { return Add(&UsageCounters::fileSystemChanges, cost); }

std::function<void()> CountOpenFileHandle() { return Hold(&UsageCounters::openFileHandles); }
std::function<void()> TrackOpenSearch() { return Hold(&UsageCounters::openSearches); }
std::function<void()> TrackOpenWatch() { return Hold(&UsageCounters::openWatches); }

UsageCounters GetUsageCounters(uint16_t tag) {
  CounterTable& table = Table();
  std::lock_guard lock(table.mutex);
  const auto it = table.tags.find(tag);
  return it == table.tags.end() ? UsageCounters{} : it->second;
}

}  // namespace bh
