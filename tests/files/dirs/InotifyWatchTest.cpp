#include "files/dirs/InotifyWatch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "files/error/FileError.h"
#include "tests/files/system/TempFolder.h"

namespace bh {
namespace {

using test::TempFolder;
using Action = InotifyWatch::Action;
using Change = InotifyWatch::Change;
using Changes = std::vector<Change>;

constexpr uint32_t kTreeAndRemovals = kWatchSubtree | kWatchRemovals;

}  // namespace

void PrintTo(const InotifyWatch::Change& change, std::ostream* out) {
  *out << "{" << JoinComponents(change.path) << " " << int(change.action) << "}";
}

namespace {

class InotifyWatchTest : public ::testing::Test {
 protected:
  void Open(uint32_t flags) {
    ASSERT_EQ(watch.Open(folder.Text(), flags), 0u);
    watch.WatchExistingSubfolders();
  }
  Changes Read(uint32_t expectedError = 0) {
    Changes changes;
    EXPECT_EQ(watch.ReadEvents(changes), expectedError);
    return changes;
  }
  void Append(const std::string& relative) {
    FILE* file = std::fopen(folder.Text(relative).c_str(), "a");
    std::fputs("more", file);
    std::fclose(file);
  }
  void Rename(const std::string& from, const std::string& to) {
    ASSERT_EQ(std::rename(folder.Text(from).c_str(), folder.Text(to).c_str()), 0);
  }

  TempFolder folder;
  InotifyWatch watch;
};

TEST_F(InotifyWatchTest, ChangesInTheRootFollowTheFlags) {
  struct Case {
    uint32_t flags;
    Changes expected;
  } cases[] = {
      {0, {{{"a"}, Action::Added}, {{"b"}, Action::RenamedNew}}},
      {kWatchRemovals, {{{"a"}, Action::Added}, {{"b"}, Action::RenamedNew}, {{"b"}, Action::Removed}}},
      // The kernel folds the two writes in a row into one notification.
      {kWatchModifications, {{{"a"}, Action::Added}, {{"a"}, Action::Modified}, {{"b"}, Action::RenamedNew}}},
  };
  for (const Case& c : cases) {
    InotifyWatch fresh;
    ASSERT_EQ(fresh.Open(folder.Text(), c.flags), 0u);
    folder.Write("a", "x");  // create, then one write
    Append("a");
    Rename("a", "b");
    ASSERT_EQ(unlink(folder.Text("b").c_str()), 0);
    Changes changes;
    EXPECT_EQ(fresh.ReadEvents(changes), 0u);
    EXPECT_EQ(changes, c.expected) << c.flags;
  }
}

TEST_F(InotifyWatchTest, NewSubfoldersAreWatchedAndListedAtOnce) {
  Open(kTreeAndRemovals);
  folder.MakeFolder("sub");
  folder.Write("sub/early", "x");  // before the watch of "sub" exists
  folder.MakeFolder("sub/deeper");
  Changes first = Read();
  std::sort(first.begin(), first.end(), [](const Change& a, const Change& b) { return a.path < b.path; });
  const Changes expectedFirst = {{{"sub"}, Action::Added},
                                 {{"sub", "deeper"}, Action::Added},
                                 {{"sub", "early"}, Action::Added}};
  EXPECT_EQ(first, expectedFirst);
  folder.Write("sub/late", "x");
  folder.Write("sub/deeper/leaf", "x");
  EXPECT_EQ(Read(), (Changes{{{"sub", "late"}, Action::Added}, {{"sub", "deeper", "leaf"}, Action::Added}}));
  EXPECT_EQ(watch.WatchedFolderCount(), 3u);
}

TEST_F(InotifyWatchTest, ExistingSubfoldersAndRenamedFoldersKeepTheirPaths) {
  folder.MakeFolder("old");
  Open(kTreeAndRemovals);
  Rename("old", "new");
  folder.Write("new/file", "x");
  EXPECT_EQ(Read(), (Changes{{{"new"}, Action::RenamedNew}, {{"new", "file"}, Action::Added}}));
}

TEST_F(InotifyWatchTest, MovesAcrossTheTreeEdge) {
  TempFolder outside;
  outside.Write("in", "x");
  outside.MakeFolder("dir");
  folder.Write("out", "x");
  folder.MakeFolder("leaving");
  Open(kTreeAndRemovals);
  ASSERT_EQ(std::rename(outside.Text("in").c_str(), folder.Text("in").c_str()), 0);
  ASSERT_EQ(std::rename(folder.Text("out").c_str(), outside.Text("out").c_str()), 0);
  ASSERT_EQ(std::rename(outside.Text("dir").c_str(), folder.Text("dir").c_str()), 0);
  ASSERT_EQ(std::rename(folder.Text("leaving").c_str(), outside.Text("leaving").c_str()), 0);
  EXPECT_EQ(Read(), (Changes{{{"in"}, Action::Added},
                             {{"out"}, Action::Removed},
                             {{"dir"}, Action::Added},
                             {{"leaving"}, Action::Removed}}));
  // The folder moved in is watched; the one moved out is not.
  outside.Write("leaving/x", "x");
  folder.Write("dir/y", "x");
  EXPECT_EQ(Read(), (Changes{{{"dir", "y"}, Action::Added}}));
}

TEST_F(InotifyWatchTest, WithoutTheSubtreeOnlyTheFolderItself) {
  folder.MakeFolder("sub");
  Open(kWatchRemovals);
  folder.Write("sub/x", "x");
  folder.MakeFolder("new");
  folder.Write("new/y", "x");
  EXPECT_EQ(Read(), (Changes{{{"new"}, Action::Added}}));
}

TEST_F(InotifyWatchTest, RemovingTheWatchedFolderEndsTheWatch) {
  TempFolder parent;
  parent.MakeFolder("root");
  parent.Write("root/f", "x");
  ASSERT_EQ(watch.Open(parent.Text("root"), kTreeAndRemovals), 0u);
  unlink(parent.Text("root/f").c_str());
  rmdir(parent.Text("root").c_str());
  Changes changes;
  EXPECT_EQ(watch.ReadEvents(changes), file_error::kPathRemoved);
  EXPECT_EQ(changes, (Changes{{{"f"}, Action::Removed}}));
}

TEST_F(InotifyWatchTest, MissingFoldersCannotBeWatched) {
  InotifyWatch missing;
  EXPECT_EQ(missing.Open(folder.Text("none"), 0), file_error::kFileNotFound);
  InotifyWatch deeper;
  EXPECT_EQ(deeper.Open(folder.Text("none/deeper"), 0), file_error::kPathNotFound);
  folder.Write("file", "x");
  InotifyWatch file;
  EXPECT_EQ(file.Open(folder.Text("file"), 0), file_error::kPathNotFound);
}

}  // namespace
}  // namespace bh
