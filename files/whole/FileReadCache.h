#pragma once
// The short-lived cache of whole-file contents behind ReadFileCached. An
// entry is the contents of one (path, offset, limit) read; only successful
// reads are stored. Entries older than two minutes are swept now and then,
// and the cache holds at most a bounded number of bytes: storing beyond it
// drops the entries stored first.
//
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "files/path/ComponentPath.h"

namespace bh {

class FileReadCache {
 public:
  // Keys order by path (component by component, bytewise, a shorter path
  // before its longer ones), then offset, then limit, so that the entries
  // of one path sit together.
  struct Key {
    ComponentPath path;
    uint64_t offset = 0;
    uint64_t limit = 0;
    friend bool operator<(const Key& a, const Key& b) {
      if (a.path != b.path) return a.path < b.path;
      if (a.offset != b.offset) return a.offset < b.offset;
      return a.limit < b.limit;
    }
  };

  static constexpr uint32_t kMaxAgeMs = 120000;
  static constexpr uint32_t kSweepEveryCalls = 32;
  static constexpr uint32_t kSweepIntervalMs = 15000;
  static constexpr size_t kDefaultByteLimit = size_t(64) << 20;

  // One lookup's bookkeeping: every 32nd call sweeps the aged entries, at
  // most once per 15 seconds. Times are the low 32 bits of the monotonic
  // millisecond clock; ages wrap with them.
  void CountCall(uint32_t nowMs);
  // The stored contents, or null. A hit does not renew the entry.
  const std::string* Find(const Key& key) const;
  // Stores (or replaces) the contents of a read. Contents larger than the
  // whole limit are not kept.
  void Store(Key key, std::string contents, uint32_t nowMs);
  // Drops every entry of the path, whatever its offset and limit.
  void DropPath(const ComponentPath& path);
  void Clear();

  size_t EntryCount() const { return entries_.size(); }
  size_t ByteCount() const { return bytes_; }
  void SetByteLimit(size_t limit);
  size_t ByteLimit() const { return byteLimit_; }

 private:
  struct Entry {
    std::string contents;
    uint32_t storedMs = 0;
    uint64_t storeNumber = 0;
  };
  using Entries = std::map<Key, Entry>;

  void Erase(Entries::iterator it);
  void Sweep(uint32_t nowMs);
  void ShrinkTo(size_t limit);

  Entries entries_;
  // The entries in the order they were stored, oldest first.
  std::map<uint64_t, Entries::iterator> storeOrder_;
  uint64_t nextStoreNumber_ = 1;
  size_t bytes_ = 0;
  size_t byteLimit_ = kDefaultByteLimit;
  uint32_t calls_ = 0;
  uint32_t lastSweepMs_ = 0;
};

// The process's cache and the switch that turns it on ("file_read_caching").
FileReadCache& GetFileReadCache();
bool IsFileReadCachingOn();
// Turning caching off drops every entry; turning it on starts empty.
void SetFileReadCaching(bool on);

}  // namespace bh
