// Statistics buckets, aliases and visibility, the recorded event bytes, and
// the visit key of a gather-image request.
#include <gtest/gtest.h>

#include "base/misc/FastHash64.h"
#include "web/front/VisitStatistics.h"

namespace bh {
namespace {

PropertyMap Stats(const char* content) {
  PropertyMap settings;
  settings.Set(Value("content"), Value(content));
  return settings;
}

const PackedAddress kClient = ParseAddress("192.0.2.9", 80);

TEST(VisitStatisticsTest, KeysFindTheirBucketAtABoundary) {
  VisitStatistics stats;
  stats.Apply(Stats("Shop\nalias:store\n// comment\nalice\n\nblog\nguest\nalias:Upper\n"), false, "Site");
  const struct {
    const char* key;
    const char* bucket;  // nullptr: not recorded
    const char* path;
  } table[] = {
      {"Store/Item?x=1", "shop", "/item?x=1"},
      {"shop?x", "shop", "?x"},
      {"shop", "shop", ""},
      {"shopping/x", nullptr, nullptr},
      {"upper/x", nullptr, nullptr},  // keys are lower-cased before the alias look-up
      {"blog/post", "blog", "/post"},
      {"site/page", nullptr, nullptr},
  };
  for (const auto& row : table) {
    VisitStatistics fresh = stats;
    fresh.RecordVisit(kClient, row.key, 0x1122334455ull);
    size_t events = 0;
    for (const auto& [prefix, bucket] : fresh.Buckets()) {
      if (bucket.ipv4Events.empty()) continue;
      ++events;
      ASSERT_TRUE(row.bucket) << row.key;
      EXPECT_EQ(prefix, row.bucket);
      EXPECT_EQ(bucket.newPaths, std::vector<std::string>{row.path});
    }
    EXPECT_EQ(events, row.bucket ? 1u : 0u) << row.key;
  }

  EXPECT_EQ(stats.PrefixOf("SHOP/a", "alice", false), "shop");
  EXPECT_EQ(stats.PrefixOf("shop/a", "bob", false), "");
  EXPECT_EQ(stats.PrefixOf("shop/a", "bob", true), "shop");
  EXPECT_EQ(stats.PrefixOf("blog", "anyone", false), "blog") << "guest admits everybody";
  EXPECT_EQ(stats.PrefixOf("shopping", "alice", false), "");
  ASSERT_TRUE(stats.PrefixesOfUser("alice"));
  EXPECT_EQ(*stats.PrefixesOfUser("alice"), std::vector<std::string>{"shop"});
  EXPECT_FALSE(stats.PrefixesOfUser("bob"));
  EXPECT_EQ(stats.AllPrefixes(), (std::vector<std::string>{"blog", "shop"}));
}

TEST(VisitStatisticsTest, EventBytes) {
  VisitStatistics stats;
  stats.Apply(Stats("shop\n"), false, "");
  stats.RecordVisit(kClient, "shop/a", 0x1122334455ull);
  stats.RecordVisit(kClient, "shop/a", 0x1122334455ull);
  stats.RecordVisit(ParseAddress("2001:db8::1", 1), "shop/b", 7);
  stats.RecordVisit(PackedAddress("onion"), "shop/a", 7);
  const StatisticsBucket& bucket = stats.Buckets().at("shop");
  const uint64_t hash = FastHash64("/a", FastHash64("shop", 0));
  std::string first;
  for (int i = 0; i < 8; ++i) first.push_back(static_cast<char>(hash >> (8 * i)));
  first += std::string("\xc0\x00\x02\x09", 4);
  first += std::string("\x55\x44\x33\x22", 4);
  ASSERT_EQ(bucket.ipv4Events.size(), 48u) << "three IPv4 records, the onion visitor's as 127.0.0.2";
  EXPECT_EQ(bucket.ipv4Events.substr(0, 16), first);
  EXPECT_EQ(bucket.ipv4Events.substr(40, 4), std::string("\x7f\x00\x00\x02", 4));
  EXPECT_EQ(bucket.ipv6Events.size(), 28u);
  EXPECT_EQ(bucket.newPaths, (std::vector<std::string>{"/a", "/b"})) << "a path is new once";
}

TEST(VisitStatisticsTest, DroppedBucketsGoOnceEmpty) {
  VisitStatistics stats;
  stats.Apply(Stats("shop\n\nold\n"), true, "Example.Test");
  EXPECT_EQ(stats.AllPrefixes(), (std::vector<std::string>{"example.test", "old", "shop"}));
  stats.RecordVisit(kClient, "old/x", 1);
  stats.Apply(Stats("shop\n"), false, "Example.Test");
  EXPECT_EQ(stats.AllPrefixes(), (std::vector<std::string>{"old", "shop"})) << "buffered events keep it";
  stats.Buckets().at("old") = StatisticsBucket();
  stats.Apply(Stats("shop\n"), false, "Example.Test");
  EXPECT_EQ(stats.AllPrefixes(), std::vector<std::string>{"shop"});
  stats.RecordVisit(kClient, "old/x", 1);
  EXPECT_EQ(stats.AllPrefixes(), std::vector<std::string>{"shop"});
}

TEST(VisitStatisticsTest, FlushTakesTheBuffersAndNamesTheDay) {
  VisitStatistics stats;
  stats.Apply(Stats("shop\n"), false, "");
  const int64_t evening = 1700006390;  // 2023-11-14 23:59:50 UTC
  stats.RecordVisit(kClient, "shop/a", static_cast<uint64_t>(evening));
  StatisticsBucket& bucket = stats.Buckets().at("shop");
  const BucketFlush first = TakeBucketFlush(bucket, evening);
  EXPECT_EQ(first.date, "2023-11-14");
  EXPECT_EQ(first.ipv4Events.size(), 16u);
  EXPECT_EQ(first.paths, "/a\n");
  EXPECT_TRUE(bucket.Empty());

  stats.RecordVisit(kClient, "shop/a", static_cast<uint64_t>(evening + 5));
  stats.RecordVisit(kClient, "shop/a", static_cast<uint64_t>(evening + 6));
  EXPECT_TRUE(bucket.newPaths.empty()) << "the path was listed today";
  const BucketFlush late = TakeBucketFlush(bucket, evening + 15);  // after midnight
  EXPECT_EQ(late.date, "2023-11-14") << "the events belong to the day that ended";
  EXPECT_EQ(late.ipv4Events.size(), 32u);
  stats.RecordVisit(kClient, "shop/a", static_cast<uint64_t>(evening + 20));
  const BucketFlush next = TakeBucketFlush(bucket, evening + 25);
  EXPECT_EQ(next.date, "2023-11-15");
  EXPECT_EQ(next.paths, "/a\n") << "a new day lists the path again";
}

// Distinct paths and referrers come from outside: what one day may hold is
// bounded, and what did not fit is counted in the day's paths file.
TEST(VisitStatisticsTest, ADayHoldsABoundedNumberOfEventsAndPaths) {
  VisitStatistics stats;
  stats.Apply(Stats("shop\n"), false, "");
  StatisticsBucket& bucket = stats.Buckets().at("shop");
  const int64_t noon = 1699963200;  // 2023-11-14 12:00:00 UTC
  const uint64_t many = VisitDayLimits().paths + 1000;
  for (uint64_t i = 0; i < many; ++i) stats.RecordVisit(kClient, "shop/p" + std::to_string(i), noon);
  EXPECT_EQ(bucket.seenPathHashes.size(), VisitDayLimits().paths);
  EXPECT_EQ(bucket.newPaths.size(), VisitDayLimits().paths);
  const BucketFlush flush = TakeBucketFlush(bucket, noon);
  EXPECT_EQ(flush.ipv4Events.size(), VisitDayLimits().paths * 16);
  EXPECT_TRUE(flush.paths.ends_with("\n0_overflow 1000\n"));

  stats.SetDayLimits(VisitDayLimits{5, 100, 10});
  stats.Apply(Stats("small\n"), false, "");
  StatisticsBucket& small = stats.Buckets().at("small");
  for (const char* key : {"small/a", "small/a", "small/b", "small/longer-than-ten", "small/a", "small/a",
                          "small/a", "small/c"}) {
    stats.RecordVisit(kClient, key, noon);
  }
  // /a /a /b /a /a are kept; the long path does not fit the day's path bytes,
  // the sixth event not the day's events.
  BucketFlush first = TakeBucketFlush(small, noon);
  EXPECT_EQ(first.ipv4Events.size(), 5u * 16);
  EXPECT_EQ(first.paths, "/a\n/b\n0_overflow 3\n");
  stats.RecordVisit(kClient, "small/a", noon + 60);
  EXPECT_FALSE(small.Empty()) << "a counted overflow is written too";
  EXPECT_EQ(TakeBucketFlush(small, noon + 60).paths, "0_overflow 1\n");
  // Until the first flush of the next day the old day's bound holds (its
  // events go to the old day's files); then the new day starts afresh.
  stats.RecordVisit(kClient, "small/c", noon + 86400);
  const BucketFlush late = TakeBucketFlush(small, noon + 86400);
  EXPECT_EQ(late.date, "2023-11-14");
  EXPECT_EQ(late.paths, "0_overflow 1\n");
  stats.RecordVisit(kClient, "small/c", noon + 86400);
  EXPECT_EQ(TakeBucketFlush(small, noon + 86400).paths, "/c\n");
}

TEST(VisitStatisticsTest, GatherVisitKeys) {
  const struct {
    const char* target;
    const char* referer;
    const char* key;  // nullptr: nothing recorded
  } table[] = {
      {"/img", "", nullptr},
      {"/img", "HTTPS://shop/item", "shop/item"},
      {"/img", "ftp://x", nullptr},
      {"/img?PAGE=stats/shop/item", "https://shop/item", "stats/shop/item"},
      {"/img?page=stats/shop/item", "https://other/", nullptr},
      {"/img?page=stats/shop/item", "", "stats/shop/item"},
      {"/img?page=stats/shop/item", "ftp://other/", "stats/shop/item"},
      {"/img?page=stats/shop/item", "http://SHOP/ITEM?x", "stats/shop/item"},
      {"/img?page=stats/shop/item", "http://shop/items", nullptr},
  };
  for (const auto& row : table) {
    const auto key = GatherVisitKey(row.target, row.referer);
    if (row.key) {
      ASSERT_TRUE(key) << row.target << " " << row.referer;
      EXPECT_EQ(*key, row.key);
    } else {
      EXPECT_FALSE(key) << row.target << " " << row.referer;
    }
  }
}

}  // namespace
}  // namespace bh
