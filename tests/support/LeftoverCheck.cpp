#include "tests/support/LeftoverCheck.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace bh::test {
namespace {

struct Watched {
  std::string name;
  std::function<uint64_t()> count;
  uint64_t atStart = 0;
};

std::vector<Watched>& WatchedCounts() {
  static std::vector<Watched> counts;
  return counts;
}

class LeftoverCheck final : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    for (Watched& watched : WatchedCounts()) watched.atStart = watched.count();
  }
  // End events reach this listener before the result printer, so the
  // failure is reported with the test that left something behind.
  void OnTestEnd(const ::testing::TestInfo&) override {
    for (const Watched& watched : WatchedCounts()) {
      const uint64_t now = watched.count();
      EXPECT_EQ(now, watched.atStart) << watched.name << " left behind (or taken away) by this test";
    }
  }
};

}  // namespace

bool WatchForLeftovers(const char* name, std::function<uint64_t()> count) {
  static const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new LeftoverCheck);
    return true;
  }();
  (void)installed;
  for (const Watched& watched : WatchedCounts()) {
    if (watched.name == name) return true;
  }
  WatchedCounts().push_back(Watched{name, std::move(count), 0});
  return true;
}

}  // namespace bh::test
