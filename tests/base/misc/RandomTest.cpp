#include "base/misc/Random.h"

#include <algorithm>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(Random, BytesAndWords) {
  EXPECT_EQ(PseudoRandomBytes(0), "");
  EXPECT_EQ(PseudoRandomBytes(3).size(), 3u);
  std::set<unsigned char> seen;
  const std::string bytes = PseudoRandomBytes(20000);
  for (char c : bytes) seen.insert(static_cast<unsigned char>(c));
  EXPECT_EQ(seen.size(), 256u);  // 0 included

  for (int i = 0; i < 50; ++i) {
    const std::string none = RandomHexWords(0);
    // Either empty or one word of 4 to 42 upper-case digits.
    if (none.empty()) continue;
    EXPECT_EQ(none.find(' '), std::string::npos);
    EXPECT_GE(none.size(), 4u);
    EXPECT_LE(none.size(), 42u);
    EXPECT_EQ(none.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  }
  for (int i = 0; i < 50; ++i) {
    const std::string words = RandomHexWords(120);  // up to 11 words
    if (words.empty()) continue;
    EXPECT_NE(words.front(), ' ');
    EXPECT_NE(words.back(), ' ');
    EXPECT_EQ(words.find("  "), std::string::npos);
    EXPECT_LE(std::count(words.begin(), words.end(), ' '), 10);
  }
}

TEST(Random, EnginesAreSeparate) {
  SeedRandomEnginesForTesting(12345);
  SharedRandomEngine shared;
  const uint64_t a1 = Random64(), a2 = Random64();
  const uint64_t b1 = shared(), b2 = shared();
  // Seeded alike, but each advanced on its own: the shared engine's first
  // draws are those of a fresh generator, not the ones after Random64's.
  EXPECT_EQ(a1, b1);
  EXPECT_EQ(a2, b2);
  EXPECT_NE(Random64(), a1);
  SeedRandomEngines();
}

TEST(Random, SharedEngineDrivesStandardAlgorithms) {
  std::vector<int> v(100);
  for (int i = 0; i < 100; ++i) v[i] = i;
  std::shuffle(v.begin(), v.end(), SharedRandomEngine());
  std::vector<int> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 100; ++i) EXPECT_EQ(sorted[i], i);
  std::uniform_int_distribution<int> die(1, 6);
  SharedRandomEngine engine;
  for (int i = 0; i < 100; ++i) {
    const int roll = die(engine);
    EXPECT_TRUE(roll >= 1 && roll <= 6);
  }
}

// Draws from several threads at once take distinct steps of one sequence:
// together they are exactly the draws one thread would have made.
TEST(Random, ConcurrentDrawsFollowOneSequence) {
  constexpr int kThreads = 4;
  constexpr int kDraws = 5000;
  auto check = [&](auto draw) {
    SeedRandomEnginesForTesting(777);
    std::vector<uint64_t> serial;
    for (int i = 0; i < kThreads * kDraws; ++i) serial.push_back(draw());
    SeedRandomEnginesForTesting(777);
    std::vector<std::vector<uint64_t>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kDraws; ++i) results[t].push_back(draw());
      });
    for (auto& th : threads) th.join();
    std::vector<uint64_t> merged;
    for (const auto& r : results) merged.insert(merged.end(), r.begin(), r.end());
    std::sort(serial.begin(), serial.end());
    std::sort(merged.begin(), merged.end());
    EXPECT_EQ(merged, serial);
  };
  check([] { return static_cast<uint64_t>(Random32()); });
  check([] { return Random64(); });
  check([] { return SharedRandomEngine()(); });
  SeedRandomEngines();
}

}  // namespace
}  // namespace bh
