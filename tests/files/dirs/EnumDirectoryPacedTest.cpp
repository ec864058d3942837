#include "files/dirs/EnumDirectoryPaced.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ProcessLoop.h"
#include "tests/files/system/TempFolder.h"

namespace bh {
namespace {

using test::TempFolder;
using Names = std::vector<std::string>;

TEST(PacedDeliveryDelayTest, ShareAndBudget) {
  struct Case {
    uint32_t elapsed, delivered, share, budget, delay;
  } cases[] = {
      {0, 20, 75, 800, 0},      // within both
      {749, 799, 75, 800, 0},   // just within both
      {0, 800, 75, 800, 1020},  // budget used up: until the window's end
      {100, 800, 75, 800, 920},
      {750, 20, 75, 800, 270},  // time share used up: a pause of the rest
      {5000, 20, 75, 800, 270},
      {9, 1, 0, 800, 0},  // a share of 0 is 10 ms
      {10, 1, 0, 800, 1010},
      {999, 1, 150, 800, 0},  // a share above 100 counts as 100
      {1000, 1, 150, 800, 20},
      {0, 1, 75, 0, 1020},  // a budget of 0 counts as 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PacedDeliveryDelay(c.elapsed, c.delivered, c.share, c.budget), c.delay)
        << c.elapsed << " " << c.delivered << " " << c.share << " " << c.budget;
  }
}

class EnumDirectoryPacedTest : public test::ProcessLoopTest {
 protected:
  void SetUp() override {
    for (const char* name : {"a", "b", "c", "d", "e"}) folder.Write(name, "");
  }
  test::ScopedManualClock clock;
  TempFolder folder;
};

TEST_F(EnumDirectoryPacedTest, BatchesWaitForTheNextWindow) {
  std::vector<std::pair<Names, uint64_t>> batches;
  uint64_t start = 0;
  test::ClockTicker ticker(*clock, {});
  RunLoop([&] {
    start = MonotonicMilliseconds();
    // The budget of 2 names also caps the batches at 2.
    EnumDirectoryPaced(
        folder.Path(), HiddenEntries::Exclude, 20, [] { return 75u; }, [] { return 2u; },
        [&](Names names, uint32_t error, EnumContinuation next) {
          EXPECT_EQ(error, 0u);
          batches.emplace_back(std::move(names), MonotonicMilliseconds() - start);
          next ? next() : Quit();
        });
    ticker.Start();
  });
  ticker.Stop();
  EXPECT_EQ(batches, (std::vector<std::pair<Names, uint64_t>>{
                         {{"a", "b"}, 1020}, {{"c", "d"}, 2040}, {{"e"}, 2040}}));
}

TEST_F(EnumDirectoryPacedTest, SmallFolderAtOnceAndCancelWhileHeld) {
  Names all;
  RunLoop([&] {
    EnumDirectoryPaced(
        folder.Path(), HiddenEntries::Exclude, 20, [] { return 75u; }, [] { return 800u; },
        [&](Names names, uint32_t, EnumContinuation next) {
          all = std::move(names);
          EXPECT_FALSE(next);
          Quit();
        });
  });
  EXPECT_EQ(all, (Names{"a", "b", "c", "d", "e"}));

  bool delivered = false;
  CancelCallable cancel;
  test::ClockTicker ticker(*clock, [&](uint64_t) {
    // The first batch is held: cancel it.
    cancel();
    EXPECT_EQ(App().TimedTaskCount(), 0u);
    Quit();
  });
  RunLoop([&] {
    cancel = EnumDirectoryPaced(
        folder.Path(), HiddenEntries::Exclude, 1, [] { return 75u; }, [] { return 1u; },
        [&](Names, uint32_t, EnumContinuation) { delivered = true; });
    ticker.Start();
  });
  ticker.Stop();
  EXPECT_FALSE(delivered);
}

}  // namespace
}  // namespace bh
