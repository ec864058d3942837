#include "files/dirs/EnumDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProcessLoop.h"
#include "core/app/ThreadPool.h"
#include "core/usage/UsageCounters.h"
#include "core/usage/UsageTag.h"
#include "files/dirs/DirectorySearch.h"
#include "files/error/FileError.h"
#include "files/system/FileWorkerPools.h"
#include "tests/files/system/TempFolder.h"

namespace bh {
namespace {

using test::TempFolder;
using Names = std::vector<std::string>;

size_t OpenDescriptorCount() {
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

// A folder with every kind of entry a listing meets.
class MixedFolder {
 public:
  MixedFolder() {
    for (const char* name : {"b", "a", "C", "_x", "10", "9", ".hidden"}) folder.Write(name, name);
    folder.MakeFolder("sub");
    folder.MakeFolder(".hiddendir");
    mkfifo(folder.Text("fifo").c_str(), 0600);
    symlink(folder.Text("a").c_str(), folder.Text("link-to-file").c_str());
    symlink(folder.Text("sub").c_str(), folder.Text("link-to-folder").c_str());
    symlink(folder.Text("nowhere").c_str(), folder.Text("dangling").c_str());
    symlink(folder.Text("fifo").c_str(), folder.Text("link-to-fifo").c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = folder.Text("socket");
    if (socketPath.size() < sizeof(address.sun_path)) {
      socketPath.copy(address.sun_path, socketPath.size());
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }
    close(fd);
    // Device nodes need a privilege that the test may not have.
    hasDevice = mknod(folder.Text("device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  }

  TempFolder folder;
  bool hasDevice = false;
};

Names ListAll(const ComponentPath& path, HiddenEntries hidden) {
  std::unique_ptr<DirectorySearch> search;
  EXPECT_EQ(DirectorySearch::Open(path, hidden, search), 0u);
  Names names;
  if (search) {
    EXPECT_EQ(search->NextNames(kEnumWholeFolder, names), 0u);
  }
  return names;
}

TEST(DirectorySearchTest, ListsFilesFoldersAndLinksSortedAndFiltered) {
  MixedFolder mixed;
  ASSERT_TRUE(mixed.folder.Exists("socket"));
  EXPECT_EQ(ListAll(mixed.folder.Path(), HiddenEntries::Exclude),
            (Names{"10", "9", "C", "_x", "a", "b", "dangling", "link-to-file", "link-to-folder", "sub"}));
  EXPECT_EQ(ListAll(mixed.folder.Path(), HiddenEntries::Include),
            (Names{".hidden", ".hiddendir", "10", "9", "C", "_x", "a", "b", "dangling", "link-to-file",
                   "link-to-folder", "sub"}));
}

TEST(DirectorySearchTest, EntriesCarrySizesTimesAndKinds) {
  TempFolder folder;
  folder.Write("small", "12345");
  folder.MakeFolder("dir");
  const int fd = open(folder.Text("huge").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_EQ(ftruncate(fd, 5368709120LL), 0);
  close(fd);
  folder.Write("old", "x");
  const timespec before1970[2] = {{-100, 0}, {-100, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, folder.Text("old").c_str(), before1970, 0), 0);
  const timespec known[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, folder.Text("small").c_str(), known, 0), 0);

  std::unique_ptr<DirectorySearch> search;
  ASSERT_EQ(DirectorySearch::Open(folder.Path(), HiddenEntries::Exclude, search), 0u);
  std::vector<DirectoryEntry> entries;
  ASSERT_EQ(search->NextEntries(kEnumWholeFolder, entries), 0u);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "dir");
  EXPECT_TRUE(entries[0].isDirectory);
  EXPECT_EQ(entries[0].length, 0u);
  EXPECT_EQ(entries[1].name, "huge");
  EXPECT_EQ(entries[1].length, 5368709120u);
  EXPECT_EQ(entries[2].name, "old");
  // Before 1970 the unsigned arithmetic wraps to a very large number.
  EXPECT_GT(entries[2].lastModified, uint64_t(1) << 40);
  EXPECT_EQ(entries[3].name, "small");
  EXPECT_EQ(entries[3].length, 5u);
  EXPECT_FALSE(entries[3].isDirectory);
  EXPECT_EQ(entries[3].lastModified, 1'600'000'000u);
  EXPECT_NE(entries[3].created, 0u);
}

TEST(DirectorySearchTest, OpenFailuresGiveTheirCodes) {
  TempFolder folder;
  folder.Write("file", "x");
  std::unique_ptr<DirectorySearch> search;
  EXPECT_EQ(DirectorySearch::Open(folder.Path({"missing"}), HiddenEntries::Exclude, search),
            file_error::kPathNotFound);
  EXPECT_EQ(DirectorySearch::Open(folder.Path({"missing", "deeper"}), HiddenEntries::Exclude, search),
            file_error::kPathNotFound);
  EXPECT_EQ(DirectorySearch::Open(folder.Path({"file"}), HiddenEntries::Exclude, search), file_error::kPathNotFound);
  EXPECT_EQ(DirectorySearch::Open(folder.Path({".."}), HiddenEntries::Exclude, search), file_error::kInvalidName);
  EXPECT_EQ(search, nullptr);
}

struct Batch {
  Names names;
  uint32_t error;
  bool more;
};

class EnumDirectoryTest : public test::ProcessLoopTest {
 protected:
  // Lists `path` to its end, taking every continuation, and quits.
  std::vector<Batch> ListInBatches(const ComponentPath& path, uint64_t limit,
                                   HiddenEntries hidden = HiddenEntries::Exclude) {
    std::vector<Batch> batches;
    RunLoop([&] {
      EnumDirectory(path, hidden, limit, [&](Names names, uint32_t error, EnumContinuation next) {
        batches.push_back({std::move(names), error, static_cast<bool>(next)});
        if (next) {
          next();
        } else {
          Quit();
        }
      });
    });
    return batches;
  }

  TempFolder folder;
};

TEST_F(EnumDirectoryTest, BatchesFollowTheLimit) {
  for (const char* name : {"c", "a", "d", "b"}) folder.Write(name, "x");
  struct Case {
    uint64_t limit;
    std::vector<Names> batches;
  } cases[] = {
      {1, {{"a"}, {"b"}, {"c"}, {"d"}, {}}},
      {2, {{"a", "b"}, {"c", "d"}, {}}},
      {3, {{"a", "b", "c"}, {"d"}}},
      {0, {{"a"}, {"b"}, {"c"}, {"d"}, {}}},
      {kEnumWholeFolder, {{"a", "b", "c", "d"}}},
  };
  for (const Case& c : cases) {
    const std::vector<Batch> batches = ListInBatches(folder.Path(), c.limit);
    ASSERT_EQ(batches.size(), c.batches.size()) << c.limit;
    for (size_t i = 0; i < batches.size(); ++i) {
      EXPECT_EQ(batches[i].names, c.batches[i]) << c.limit << " batch " << i;
      EXPECT_EQ(batches[i].error, 0u);
      EXPECT_EQ(batches[i].more, i + 1 < batches.size());
    }
  }
}

TEST_F(EnumDirectoryTest, FiltersApplyAcrossBatches) {
  MixedFolder mixed;
  Names all;
  for (const Batch& batch : ListInBatches(mixed.folder.Path(), 1, HiddenEntries::Include)) {
    all.insert(all.end(), batch.names.begin(), batch.names.end());
  }
  EXPECT_EQ(all, (Names{".hidden", ".hiddendir", "10", "9", "C", "_x", "a", "b", "dangling", "link-to-file",
                        "link-to-folder", "sub"}));
}

TEST_F(EnumDirectoryTest, EmptyAndMissingFolders) {
  const std::vector<Batch> empty = ListInBatches(folder.Path(), 5);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_TRUE(empty[0].names.empty());
  EXPECT_EQ(empty[0].error, 0u);
  const std::vector<Batch> missing = ListInBatches(folder.Path({"missing"}), 5);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].error, file_error::kPathNotFound);
  EXPECT_FALSE(missing[0].more);
}

TEST_F(EnumDirectoryTest, EntriesFormDeliversRecords) {
  folder.Write("f", "1234");
  folder.MakeFolder("d");
  std::vector<DirectoryEntry> entries;
  RunLoop([&] {
    EnumDirectory(folder.Path(), HiddenEntries::Exclude, 1,
                  [&](std::vector<DirectoryEntry> batch, uint32_t error, EnumContinuation next) {
                    EXPECT_EQ(error, 0u);
                    entries.insert(entries.end(), batch.begin(), batch.end());
                    next ? next() : Quit();
                  });
  });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].isDirectory);
  EXPECT_EQ(entries[1].name, "f");
  EXPECT_EQ(entries[1].length, 4u);
}

TEST_F(EnumDirectoryTest, CancelBetweenBatchesClosesTheFolder) {
  for (const char* name : {"a", "b", "c"}) folder.Write(name, "x");
  const size_t before = OpenDescriptorCount();
  int calls = 0;
  EnumContinuation kept;
  CancelCallable cancel;
  RunLoop([&] {
    cancel = EnumDirectory(folder.Path(), HiddenEntries::Exclude, 1, [&](Names, uint32_t, EnumContinuation next) {
      ++calls;
      kept = next;
      Quit();
    });
  });
  ASSERT_EQ(calls, 1);
  EXPECT_GT(OpenDescriptorCount(), before);
  cancel();
  EXPECT_EQ(OpenDescriptorCount(), before);
  // Neither the kept continuation nor a second cancel does anything.
  kept();
  cancel();
  RunLoop([] { PostToMainThread(Quit); });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(EnumDirectoryTest, CancelInsideTheCompletionStopsTheListing) {
  for (const char* name : {"a", "b", "c"}) folder.Write(name, "x");
  const size_t before = OpenDescriptorCount();
  int calls = 0;
  CancelCallable cancel;
  RunLoop([&] {
    cancel = EnumDirectory(folder.Path(), HiddenEntries::Exclude, 1, [&](Names, uint32_t, EnumContinuation next) {
      ++calls;
      cancel();
      next();
      PostToMainThread(Quit);
    });
  });
  EXPECT_EQ(calls, 1);
  cancel = nullptr;
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(EnumDirectoryTest, ListingCountsForTheCaller) {
  folder.Write("ab", "x");
  folder.Write(".h", "x");
  // The pair slot of category 7, subcategory 3.
  constexpr uint8_t kSlot = 7 * 16 + 3;
  SetUsageTagsOn(true);
  SetUsageCounting(true);
  const uint64_t queriedBefore = gUsageCounters.fsQueryAmount[kSlot].load();
  const uint64_t openBefore = gUsageCounters.dirEnums[kSlot].load();
  uint64_t openWhileListing = 0;
  bool first = true;
  RunLoop([&] {
    SetUsageTag(7, 3);
    EnumDirectory(folder.Path(), HiddenEntries::Exclude, 1, [&](Names, uint32_t, EnumContinuation next) {
      if (first) openWhileListing = gUsageCounters.dirEnums[kSlot].load();
      first = false;
      next ? next() : Quit();
    });
  });
  const uint64_t queried = gUsageCounters.fsQueryAmount[kSlot].load() - queriedBefore;
  const uint64_t openAfter = gUsageCounters.dirEnums[kSlot].load();
  SetUsageCounting(false);
  SetUsageTagsOn(false);
  EXPECT_EQ(openWhileListing, openBefore + 1);
  EXPECT_EQ(openAfter, openBefore);
  // ".", ".." and "ab", each its name's length plus 256.
  EXPECT_EQ(queried, 773u);
}

// Jobs that hold a worker each until the gate opens.
struct WorkerGate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  int started = 0;
  int finished = 0;

  bool WaitForStarted(int count) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return started >= count; });
  }
  void Open() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
};

TEST_F(EnumDirectoryTest, CancelWhileQueuedNeverRuns) {
  folder.Write("a", "x");
  const size_t before = OpenDescriptorCount();
  // Occupy every worker, so that the listing's first job waits in the list.
  // A new worker starts only while all are busy, so they are filled one by
  // one.
  constexpr int kWorkers = 16;
  auto gate = std::make_shared<WorkerGate>();
  bool filled = true;
  for (int i = 0; i < kWorkers && filled; ++i) {
    GetFileSystemPool().Post([gate]() -> ThreadPool::Result {
      std::unique_lock lock(gate->mutex);
      ++gate->started;
      gate->cv.notify_all();
      gate->cv.wait(lock, [&] { return gate->open; });
      return [gate] {
        if (++gate->finished == kWorkers) Quit();
      };
    });
    filled = gate->WaitForStarted(i + 1);
  }
  bool called = false;
  CancelCallable cancel =
      EnumDirectory(folder.Path(), HiddenEntries::Exclude, 1, [&](Names, uint32_t, EnumContinuation) { called = true; });
  cancel();
  gate->Open();
  ASSERT_TRUE(filled);
  RunLoop();
  EXPECT_FALSE(called);
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(EnumDirectoryTest, FolderRemovedBetweenBatches) {
  folder.MakeFolder("gone");
  folder.Write("gone/a", "x");
  folder.Write("gone/b", "x");
  std::vector<Batch> batches;
  RunLoop([&] {
    EnumDirectory(folder.Path({"gone"}), HiddenEntries::Exclude, 1, [&](Names names, uint32_t error,
                                                                         EnumContinuation next) {
      batches.push_back({names, error, static_cast<bool>(next)});
      if (batches.size() == 1) {
        unlink(folder.Text("gone/a").c_str());
        unlink(folder.Text("gone/b").c_str());
        rmdir(folder.Text("gone").c_str());
      }
      next ? next() : Quit();
    });
  });
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].names, Names{"a"});
  EXPECT_EQ(batches[1].error, file_error::kPathNotFound);
  EXPECT_TRUE(batches[1].names.empty());
  EXPECT_FALSE(batches[1].more);
}

}  // namespace
}  // namespace bh
