#include "files/dirs/PollDirectory.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ProcessLoop.h"
#include "files/error/FileError.h"
#include "tests/files/system/TempFolder.h"

namespace bh {
namespace {

using test::TempFolder;

class PollDirectoryTest : public test::ProcessLoopTest {
 protected:
  // "a" and thirty more names: a listing takes two batches with a pause.
  void FillFolder() {
    folder.Write("a", "");
    for (int i = 0; i < 30; ++i) folder.Write("n" + std::to_string(100 + i), "");
  }

  test::ScopedManualClock clock;
  TempFolder folder;
};

TEST_F(PollDirectoryTest, NewNamesAreReportedByTheNextListing) {
  FillFolder();
  std::vector<std::pair<std::string, uint64_t>> seen;
  CancelCallable stop;
  uint64_t start = 0;
  test::ClockTicker ticker(*clock, [&](uint64_t now) {
    // When the pause after the first listing ends (the listing took 3 s,
    // the pause 8): a new name, and a name removed and made again.
    if (now == start + 11000) {  // the listings and pauses make the times exact
      folder.Write("zz", "");
      unlink(folder.Text("a").c_str());
      folder.Write("a", "");
    }
  });
  RunLoop([&] {
    start = MonotonicMilliseconds();
    stop = PollDirectory(
        folder.Path(), 0,
        [&](const std::string& name) {
          seen.emplace_back(name, MonotonicMilliseconds() - start);
          if (name == "zz") {
            std::rename(folder.Text("zz").c_str(), folder.Text("zy").c_str());
          } else {
            stop();
            Quit();
          }
        },
        [&](uint32_t error) { ADD_FAILURE() << error; });
    ticker.Start();
  });
  ticker.Stop();
  // Listings start at 0, 11 and 22 seconds; their second batch, which
  // holds the new name, comes 3 seconds later.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, uint64_t>>{{"zz", 14000}, {"zy", 25000}}));
  EXPECT_EQ(App().TimedTaskCount(), 0u);
}

TEST_F(PollDirectoryTest, StopDuringAPauseWithdrawsEverything) {
  FillFolder();
  uint64_t start = 0;
  CancelCallable stop;
  bool notified = false;
  test::ClockTicker ticker(*clock, [&](uint64_t now) {
    // The pause after the first batch.
    if (now == start + 3000) {
      stop();
      EXPECT_EQ(App().TimedTaskCount(), 0u);
      stop();
      Quit();
    }
  });
  RunLoop([&] {
    start = MonotonicMilliseconds();
    stop = PollDirectory(folder.Path(), 0, [&](const std::string&) { notified = true; },
                         [&](uint32_t error) { ADD_FAILURE() << error; });
    ticker.Start();
  });
  EXPECT_FALSE(notified);
}

TEST_F(PollDirectoryTest, ErrorsEndThePollOnce) {
  std::vector<uint32_t> errors;
  RunLoop([&] {
    CancelCallable removals = PollDirectory(folder.Path(), kWatchRemovals, [](const std::string&) {},
                                            [&](uint32_t error) { errors.push_back(error); });
    CancelCallable subtree = WatchOrPollDirectory(folder.Path(), kWatchSubtree, kPollMode,
                                                  [](const ComponentPath&, bool) {},
                                                  [&](uint32_t error) { errors.push_back(error); });
    CancelCallable withdrawn = PollDirectory(folder.Path(), kWatchRemovals, [](const std::string&) {},
                                             [&](uint32_t error) { errors.push_back(error + 1); });
    withdrawn();
    // The fallback mode polls only where watching is not supported; other
    // errors of the watch pass through.
    CancelCallable fallback = WatchOrPollDirectory(folder.Path({"gone"}), 0, kWatchOrPollMode,
                                                   [](const ComponentPath&, bool) {},
                                                   [&](uint32_t error) { errors.push_back(error); });
    CancelCallable missing = PollDirectory(folder.Path({"missing"}), 0, [](const std::string&) {},
                                           [&, missing = CancelCallable()](uint32_t error) {
                                             errors.push_back(error);
                                             Quit();
                                           });
  });
  EXPECT_EQ(errors, (std::vector<uint32_t>{file_error::kOperationNotSupported, file_error::kOperationNotSupported,
                                           file_error::kFileNotFound, file_error::kPathNotFound}));
}

TEST_F(PollDirectoryTest, PollModeReportsOneComponentAndPlainModeWatches) {
  folder.Write("old", "");
  uint64_t start = 0;
  std::vector<std::pair<ComponentPath, bool>> polled;
  CancelCallable poll;
  test::ClockTicker ticker(*clock, [&](uint64_t now) {
    if (now == start + 8000) folder.Write("new", "x");
  });
  RunLoop([&] {
    start = MonotonicMilliseconds();
    poll = WatchOrPollDirectory(folder.Path(), kWatchModifications, kPollMode,
                                [&](const ComponentPath& path, bool modified) {
                                  polled.emplace_back(path, modified);
                                  Quit();
                                },
                                [](uint32_t error) { ADD_FAILURE() << error; });
    ticker.Start();
  });
  poll();
  ticker.Stop();
  EXPECT_EQ(polled, (std::vector<std::pair<ComponentPath, bool>>{{{"new"}, false}}));

  std::vector<ComponentPath> watched;
  CancelCallable watch;
  RunLoop([&] {
    watch = WatchOrPollDirectory(folder.Path(), kWatchSubtree, 0,
                                 [&](const ComponentPath& path, bool) {
                                   watched.push_back(path);
                                   Quit();
                                 },
                                 [](uint32_t error) { ADD_FAILURE() << error; });
    folder.MakeFolder("dir");
  });
  watch();
  EXPECT_EQ(watched, std::vector<ComponentPath>{{"dir"}});
}

}  // namespace
}  // namespace bh
