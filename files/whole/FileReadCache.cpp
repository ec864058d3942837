#include "files/whole/FileReadCache.h"

#include <utility>

namespace bh {
namespace {

bool gCachingOn = false;

}  // namespace

void FileReadCache::CountCall(uint32_t nowMs) {
  if (++calls_ < kSweepEveryCalls) return;
  calls_ = 0;
  if (uint32_t(nowMs - lastSweepMs_) <= kSweepIntervalMs) return;
  lastSweepMs_ = nowMs;
  Sweep(nowMs);
}

void FileReadCache::Sweep(uint32_t nowMs) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto next = std::next(it);
    if (uint32_t(nowMs - it->second.storedMs) > kMaxAgeMs) Erase(it);
    it = next;
  }
}

const std::string* FileReadCache::Find(const Key& key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second.contents;
}

void FileReadCache::Erase(Entries::iterator it) {
  bytes_ -= it->second.contents.size();
  storeOrder_.erase(it->second.storeNumber);
  entries_.erase(it);
}

void FileReadCache::ShrinkTo(size_t limit) {
  while (bytes_ > limit && !storeOrder_.empty()) Erase(storeOrder_.begin()->second);
}

void FileReadCache::Store(Key key, std::string contents, uint32_t nowMs) {
  if (const auto it = entries_.find(key); it != entries_.end()) Erase(it);
  if (contents.size() > byteLimit_) return;
  ShrinkTo(byteLimit_ - contents.size());
  const uint64_t number = nextStoreNumber_++;
  bytes_ += contents.size();
  const auto it = entries_.emplace(std::move(key), Entry{std::move(contents), nowMs, number}).first;
  storeOrder_.emplace(number, it);
}

void FileReadCache::DropPath(const ComponentPath& path) {
  for (auto it = entries_.lower_bound(Key{path, 0, 0}); it != entries_.end() && it->first.path == path;) {
    auto next = std::next(it);
    Erase(it);
    it = next;
  }
}

void FileReadCache::Clear() {
  entries_.clear();
  storeOrder_.clear();
  bytes_ = 0;
}

void FileReadCache::SetByteLimit(size_t limit) {
  byteLimit_ = limit;
  ShrinkTo(limit);
}

FileReadCache& GetFileReadCache() {
  static FileReadCache* cache = new FileReadCache;  // read from completions until the process ends
  return *cache;
}

bool IsFileReadCachingOn() { return gCachingOn; }

void SetFileReadCaching(bool on) {
  if (on == gCachingOn) return;
  gCachingOn = on;
  if (!on) GetFileReadCache().Clear();
}

}  // namespace bh
