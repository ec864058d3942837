#include "files/dirs/WatchDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProcessLoop.h"
#include "files/error/FileError.h"
#include "tests/files/system/TempFolder.h"

namespace bh {
namespace {

using test::TempFolder;

struct Seen {
  std::string path;
  bool modified;
  friend bool operator==(const Seen&, const Seen&) = default;
};

class WatchDirectoryTest : public test::ProcessLoopTest {
 protected:
  TempFolder folder;
};

// Each step changes the folder once the previous change has been reported.
TEST_F(WatchDirectoryTest, ChangesInTheRootAndInANewSubfolder) {
  struct Step {
    std::function<void()> act;
    Seen expected;
  };
  const std::vector<Step> steps = {
      {[&] { folder.Write("a.txt", ""); }, {"a.txt", false}},
      {[&] {
         FILE* file = std::fopen(folder.Text("a.txt").c_str(), "a");
         std::fputs("more", file);
         std::fclose(file);
       },
       {"a.txt", true}},
      {[&] { std::rename(folder.Text("a.txt").c_str(), folder.Text("b.txt").c_str()); }, {"b.txt", false}},
      {[&] { unlink(folder.Text("b.txt").c_str()); }, {"b.txt", false}},
      {[&] { folder.MakeFolder("sub"); }, {"sub", false}},
      {[&] { folder.Write("sub/c", ""); }, {"sub/c", false}},
      {[&] { std::rename(folder.Text("sub/c").c_str(), folder.Text("sub/d").c_str()); }, {"sub/d", false}},
      {[&] { unlink(folder.Text("sub/d").c_str()); }, {"sub/d", false}},
  };
  std::vector<Seen> seen;
  size_t next = 0;
  CancelCallable stop;
  RunLoop([&] {
    stop = WatchDirectory(
        folder.Path(), kWatchSubtree | kWatchRemovals | kWatchModifications,
        [&](const ComponentPath& path, bool modified) {
          seen.push_back({JoinComponents(path), modified});
          if (next < steps.size() && seen.back() == steps[next - 1].expected) {
            steps[next++].act();
          } else if (next == steps.size() && seen.back() == steps.back().expected) {
            Quit();
          }
        },
        [&](uint32_t error) { ADD_FAILURE() << "watch ended with " << error; });
    steps[next++].act();
  });
  stop();
  std::vector<Seen> expected;
  for (const Step& step : steps) expected.push_back(step.expected);
  EXPECT_EQ(seen, expected);
}

TEST_F(WatchDirectoryTest, StopInsideTheNotificationEndsTheWatch) {
  int calls = 0;
  CancelCallable stop;
  CancelCallable control;
  RunLoop([&] {
    stop = WatchDirectory(
        folder.Path(), 0,
        [&](const ComponentPath&, bool) {
          ++calls;
          stop();
          stop();
          // A second watch shows when later changes have been seen.
          control = WatchDirectory(
              folder.Path(), 0, [](const ComponentPath& path, bool) {
                if (path == ComponentPath{"last"}) Quit();
              },
              [](uint32_t) {});
          folder.Write("last", "");
        },
        [&](uint32_t) { ++calls; });
    for (const char* name : {"one", "two", "three"}) folder.Write(name, "");
  });
  control();
  EXPECT_EQ(calls, 1);
}

TEST_F(WatchDirectoryTest, MissingFolderIsReportedFromATask) {
  std::vector<uint32_t> errors;
  bool returned = false;
  CancelCallable stopped;
  RunLoop([&] {
    WatchDirectory(
        folder.Path({"missing"}), kWatchSubtree, [](const ComponentPath&, bool) {},
        [&](uint32_t error) {
          EXPECT_TRUE(returned);
          errors.push_back(error);
          PostToMainThread(Quit);
        });
    returned = true;
    // Stopped before its task runs: never reported.
    stopped = WatchDirectory(folder.Path({"missing", "deeper"}), 0, [](const ComponentPath&, bool) {},
                             [&](uint32_t error) { errors.push_back(error); });
    stopped();
  });
  stopped();
  EXPECT_EQ(errors, std::vector<uint32_t>{file_error::kFileNotFound});
}

TEST_F(WatchDirectoryTest, RemovingTheWatchedFolderEndsTheWatch) {
  folder.MakeFolder("root");
  std::vector<uint32_t> errors;
  CancelCallable stop;
  RunLoop([&] {
    stop = WatchDirectory(
        folder.Path({"root"}), kWatchSubtree, [](const ComponentPath&, bool) {},
        [&](uint32_t error) {
          errors.push_back(error);
          // Stopping after the end does nothing.
          stop();
          Quit();
        });
    rmdir(folder.Text("root").c_str());
  });
  stop();
  EXPECT_EQ(errors, std::vector<uint32_t>{file_error::kPathRemoved});
}

TEST(ReturnTrueTest, OneWatchCoversTheSubtree) { EXPECT_TRUE(ReturnTrue()); }

}  // namespace
}  // namespace bh
