#include "files/whole/FileReadCache.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

using Key = FileReadCache::Key;

std::string Found(const FileReadCache& cache, const Key& key) {
  const std::string* contents = cache.Find(key);
  return contents ? *contents : "<none>";
}

void Calls(FileReadCache& cache, int count, uint32_t nowMs) {
  for (int i = 0; i < count; ++i) cache.CountCall(nowMs);
}

TEST(FileReadCache, KeysOrderByPathThenOffsetThenLimit) {
  const Key ordered[] = {
      {{"a"}, 0, 0},           {{"a"}, 0, 5},      {{"a"}, 1, 0},  {{"a", "b"}, 0, 0},
      {{"a", "b", "c"}, 0, 0}, {{"a", "bb"}, 0, 0}, {{"a", "\xff"}, 0, 0},
  };
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_TRUE(ordered[i] < ordered[i + 1]) << i;
    EXPECT_FALSE(ordered[i + 1] < ordered[i]) << i;
  }
}

TEST(FileReadCache, EntriesPerPathOffsetAndLimit) {
  FileReadCache cache;
  cache.Store({{"a", "b"}, 0, 10}, "first ten", 0);
  cache.Store({{"a", "b"}, 0, 20}, "first twenty", 0);
  cache.Store({{"a", "b", "c"}, 0, 10}, "below", 0);
  cache.Store({{"a", "bb"}, 0, 10}, "neighbour", 0);
  EXPECT_EQ(Found(cache, {{"a", "b"}, 0, 10}), "first ten");
  EXPECT_EQ(Found(cache, {{"a", "b"}, 0, 20}), "first twenty");
  EXPECT_EQ(Found(cache, {{"a", "b"}, 1, 10}), "<none>");
  cache.Store({{"a", "b"}, 0, 10}, "replaced", 0);
  EXPECT_EQ(Found(cache, {{"a", "b"}, 0, 10}), "replaced");
  cache.DropPath({"a", "b"});
  EXPECT_EQ(Found(cache, {{"a", "b"}, 0, 10}), "<none>");
  EXPECT_EQ(Found(cache, {{"a", "b"}, 0, 20}), "<none>");
  EXPECT_EQ(Found(cache, {{"a", "b", "c"}, 0, 10}), "below");
  EXPECT_EQ(Found(cache, {{"a", "bb"}, 0, 10}), "neighbour");
  EXPECT_EQ(cache.ByteCount(), 14u);
}

TEST(FileReadCache, AgedEntriesGoOnlyWhenASweepRuns) {
  FileReadCache cache;
  cache.Store({{"old"}, 0, 0}, "old", 0);
  cache.Store({{"young"}, 0, 0}, "young", 100000);
  // 121 s old and still served until the 32nd call.
  Calls(cache, 31, 121000);
  EXPECT_EQ(Found(cache, {{"old"}, 0, 0}), "old");
  cache.CountCall(121000);
  EXPECT_EQ(Found(cache, {{"old"}, 0, 0}), "<none>");
  EXPECT_EQ(Found(cache, {{"young"}, 0, 0}), "young");
  // Not within 15 s of the last sweep, whatever the calls.
  cache.Store({{"stale"}, 0, 0}, "stale", 0);
  Calls(cache, 64, 136000);
  EXPECT_EQ(Found(cache, {{"stale"}, 0, 0}), "stale");
  Calls(cache, 32, 136001);
  EXPECT_EQ(Found(cache, {{"stale"}, 0, 0}), "<none>");
  // Ages wrap with the 32-bit clock.
  cache.Store({{"wrapped"}, 0, 0}, "w", 0xFFFFFF00u);
  Calls(cache, 32, uint32_t(0xFFFFFF00u + 100000u));
  EXPECT_EQ(Found(cache, {{"wrapped"}, 0, 0}), "w");
}

TEST(FileReadCache, HoldsABoundedNumberOfBytes) {
  FileReadCache cache;
  cache.SetByteLimit(10);
  cache.Store({{"1"}, 0, 0}, "aaaa", 0);
  cache.Store({{"2"}, 0, 0}, "bbbb", 0);
  cache.Store({{"3"}, 0, 0}, "cccc", 0);
  // The first stored went to make room.
  EXPECT_EQ(Found(cache, {{"1"}, 0, 0}), "<none>");
  EXPECT_EQ(cache.ByteCount(), 8u);
  cache.Store({{"big"}, 0, 0}, std::string(11, 'x'), 0);
  EXPECT_EQ(Found(cache, {{"big"}, 0, 0}), "<none>");
  EXPECT_EQ(cache.EntryCount(), 2u);
  cache.Store({{"2"}, 0, 0}, "bbbbbb", 0);
  EXPECT_EQ(Found(cache, {{"3"}, 0, 0}), "cccc");
  EXPECT_EQ(cache.ByteCount(), 10u);
  cache.SetByteLimit(6);
  EXPECT_EQ(Found(cache, {{"3"}, 0, 0}), "<none>");
  EXPECT_EQ(cache.ByteCount(), 6u);
  cache.Clear();
  EXPECT_EQ(cache.EntryCount(), 0u);
  EXPECT_EQ(cache.ByteCount(), 0u);
}

}  // namespace
}  // namespace bh
