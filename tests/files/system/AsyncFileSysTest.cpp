#include "files/system/IAsyncFileSys.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "core/app/ThreadPool.h"
#include "files/system/FileWorkerPools.h"
#include "files/system/IFileSys.h"
#include "tests/files/system/AppLoop.h"
#include "tests/files/system/LogCapture.h"
#include "tests/files/system/TempFolder.h"

namespace bh {
namespace {

using test::Await;
using test::LogCapture;
using test::TempFolder;

std::tuple<PathInfo, uint32_t> Info(const ComponentPath& path, uint32_t request) {
  return Await<PathInfo, uint32_t>(
      [&](PathInfoCallback done) { return GetAsyncFileSys().GetFileInfo(path, request, std::move(done)); });
}

uint32_t Change(const std::function<CancelCallable(PathErrorCallback)>& start) {
  return std::get<0>(Await<uint32_t>(start));
}

std::string Flags(const PathInfo& info) {
  return std::to_string(info.isFile) + std::to_string(info.isDirectory) + std::to_string(info.isWritable) +
         std::to_string(info.isLink);
}

TEST(AsyncFileSys, IsTheAsynchronousViewOfTheFileSystemObject) {
  IFileSys& sync = GetFileSystem();
  IAsyncFileSys& async = GetAsyncFileSys();
  EXPECT_EQ(sync.Cast(IAsyncFileSys::kId), static_cast<void*>(&async));
  EXPECT_EQ(async.Cast(IFileSys::kId), static_cast<void*>(&sync));
  EXPECT_EQ(sync.Cast(IObj::kId), async.Cast(IObj::kId));
}

TEST(AsyncFileSys, KindFlagsOfTheCheapQuery) {
  TempFolder folder;
  folder.MakeFolder("dir");
  folder.Write("file.txt", "12345");
  folder.Write("locked.txt", "x");
  chmod(folder.Text("locked.txt").c_str(), 0444);
  symlink(folder.Text("dir").c_str(), folder.Text("dirlink").c_str());
  struct Case {
    const char* name;
    const char* flags;  // file, directory, writable, link
    uint32_t error;
  };
  const Case cases[] = {
      {"dir", "0110", 0}, {"file.txt", "1010", 0}, {"locked.txt", "1000", 0},
      {"dirlink", "0111", 0}, {"missing", "0000", 2}, {"missing/below", "0000", 2},
  };
  LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComponentPath path = folder.Path();
    for (const std::string& part : SplitPath(c.name)) path.push_back(part);
    log.Clear();
    auto [info, error] = Info(path, kInfoKind);
    EXPECT_EQ(Flags(info), c.flags);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(info.length + info.lastModified + info.lastAccess + info.created, 0u);
    EXPECT_NE(log.Find("AsyncFileSys::GetFileInfo " + JoinPath(path) + "  b=1 len=0 LM=0 LA=0 CT=0 FID=0 PID=0"), "");
    EXPECT_NE(log.Find("AsyncFileSys::GetFileInfo CB " + std::string(1, c.flags[0]) + " "), "");
  }
}

TEST(AsyncFileSys, FullQueries) {
  TempFolder folder;
  folder.Write("file.txt", "12345");
  symlink(folder.Text("file.txt").c_str(), folder.Text("link").c_str());
  const ComponentPath file = folder.Path({"file.txt"});
  // The length and the times come with any query but the cheap one.
  auto [info, error] = Info(file, kInfoFileId);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(Flags(info), "1010");
  EXPECT_EQ(info.length, 5u);
  EXPECT_EQ(info.lastModified, GetFileSystem().GetLastModifiedTime(file));
  EXPECT_NE(info.lastAccess, 0u);
  EXPECT_NE(info.created, 0u);
  EXPECT_EQ(info.fileId, GetFileSystem().GetFileID(file));
  EXPECT_EQ(info.partitionId, "");
  std::tie(info, error) = Info(folder.Path({"link"}), kInfoLength | kInfoFileId | kInfoPartitionId);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(Flags(info), "1011");
  EXPECT_EQ(info.length, 5u);  // the target's
  EXPECT_EQ(info.fileId, GetFileSystem().GetFileID(file));
  EXPECT_EQ(info.partitionId, GetFileSystem().GetPartitionID(file));
  std::tie(info, error) = Info(folder.Path({"missing"}), kInfoLength);
  EXPECT_EQ(error, 2u);
  std::tie(info, error) = Info(folder.Path({"missing", "below"}), kInfoLength);
  EXPECT_EQ(error, 3u);
}

TEST(AsyncFileSys, NamespacePathsAreNotFound) {
  const ComponentPath computer{"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"};
  LogCapture log;
  EXPECT_EQ(std::get<1>(Info(computer, kInfoKind)), 2u);
  EXPECT_NE(log.Find("AsyncFileSys::GetFileInfo CB e=FILENOTFOUND"), "");
  auto [id, error] = Await<std::string, uint32_t>(
      [&](PathTextCallback done) { return GetAsyncFileSys().GetPartitionID(computer, std::move(done)); });
  EXPECT_EQ(id, "");
  EXPECT_EQ(error, 2u);
  EXPECT_NE(log.Find("AsyncFileSys::GetPartitionID CB e=FILENOTFOUND"), "");
}

TEST(AsyncFileSys, PartitionsAgreeWithTheSynchronousForms) {
  TempFolder folder;
  folder.MakeFolder("a");
  const ComponentPath inner = folder.Path({"a", "not-yet"});
  auto [id, error] = Await<std::string, uint32_t>(
      [&](PathTextCallback done) { return GetAsyncFileSys().GetPartitionID(inner, std::move(done)); });
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(id, GetFileSystem().GetPartitionID(inner));
  auto [same, sameError] = Await<bool, uint32_t>([&](PathFlagCallback done) {
    return GetAsyncFileSys().IsSamePartition(folder.Path(), inner, std::move(done));
  });
  EXPECT_TRUE(same);
  EXPECT_EQ(sameError, 0u);
  for (const bool writable : {false, true}) {
    auto [root, rootError] = Await<ComponentPath, uint32_t>([&](PathCallback done) {
      return writable ? GetAsyncFileSys().GetWritablePartitionRoot(inner, std::move(done))
                      : GetAsyncFileSys().GetPartitionRoot(inner, std::move(done));
    });
    EXPECT_EQ(rootError, 0u);
    EXPECT_EQ(root, GetFileSystem().GetPartitionRoot(inner));
  }
  auto [space, spaceError] = Await<uint64_t, uint32_t>(
      [&](PathNumberCallback done) { return GetAsyncFileSys().GetEmptySpace(folder.Path(), std::move(done)); });
  EXPECT_EQ(spaceError, 0u);
  EXPECT_GT(space, 0u);
}

TEST(AsyncFileSys, MovesRemovalsAndTrash) {
  TempFolder folder;
  folder.Write("a.txt", "A");
  folder.Write("b.txt", "B");
  folder.Write("c.txt", "C");
  folder.MakeFolder("full");
  folder.Write("full/x", "x");
  IAsyncFileSys& fs = GetAsyncFileSys();
  auto path = [&](const char* name) { return folder.Path({name}); };
  LogCapture log;
  // FastMove never replaces; Move does.
  EXPECT_EQ(Change([&](PathErrorCallback done) { return fs.FastMove(path("a.txt"), path("b.txt"), std::move(done)); }),
            183u);
  EXPECT_NE(log.Find("AsyncFileSys::FastMove CB e=183"), "");
  EXPECT_EQ(Change([&](PathErrorCallback done) { return fs.Move(path("a.txt"), path("b.txt"), std::move(done)); }), 0u);
  EXPECT_NE(log.Find("AsyncFileSys::Move " + folder.Text("a.txt") + "  to  " + folder.Text("b.txt")), "");
  EXPECT_NE(log.Find("AsyncFileSys::Move CB OK"), "");
  EXPECT_EQ(folder.Read("b.txt"), "A");
  EXPECT_FALSE(folder.Exists("a.txt"));
  // Empty paths are answered at once, without an outcome line.
  log.Clear();
  EXPECT_EQ(Change([&](PathErrorCallback done) { return fs.Move({}, path("b.txt"), std::move(done)); }), 2u);
  EXPECT_EQ(Change([&](PathErrorCallback done) { return fs.Remove({}, std::move(done)); }), 2u);
  EXPECT_EQ(Change([&](PathErrorCallback done) { return fs.Trash({}, std::move(done)); }), 2u);
  EXPECT_EQ(log.Find(" CB "), "");
  struct Case {
    const char* name;
    uint32_t error;
  };
  for (const Case& c : {Case{"full", 145}, Case{"missing", 2}, Case{"missing/below", 3}, Case{"c.txt", 0}}) {
    ComponentPath target = folder.Path();
    for (const std::string& part : SplitPath(c.name)) target.push_back(part);
    EXPECT_EQ(Change([&](PathErrorCallback done) { return fs.Remove(target, std::move(done)); }), c.error) << c.name;
  }
  EXPECT_FALSE(folder.Exists("c.txt"));
  EXPECT_EQ(Change([&](PathErrorCallback done) { return fs.Trash(path("b.txt"), std::move(done)); }), 0u);
  EXPECT_FALSE(folder.Exists("b.txt"));
  EXPECT_EQ(Change([&](PathErrorCallback done) { return fs.Trash(path("b.txt"), std::move(done)); }), 2u);
}

TEST(AsyncFileSys, CreateDirReportsTheDepthThatExisted) {
  TempFolder folder;
  folder.MakeFolder("a");
  const ComponentPath base = folder.Path();
  const uint32_t known = uint32_t(base.size());
  const ComponentPath path = folder.Path({"a", "b", "c"});
  auto create = [&](const ComponentPath& target, uint32_t promised) {
    return Await<uint32_t, uint32_t>(
        [&](DirDepthCallback done) { return GetAsyncFileSys().CreateDir(target, promised, std::move(done)); });
  };
  LogCapture log;
  EXPECT_EQ(create(path, known), std::make_tuple(known + 1, 0u));
  EXPECT_TRUE(folder.Exists("a/b/c"));
  EXPECT_NE(log.Find("AsyncFileSys::CreateDir CB OK"), "");
  EXPECT_EQ(create(path, known), std::make_tuple(known + 3, 80u));
  EXPECT_NE(log.Find("AsyncFileSys::CreateDir CB EXISTS"), "");
  // What the caller promises is never looked at.
  const ComponentPath nowhere = folder.Path({"x", "y"});
  EXPECT_EQ(create(nowhere, known + 2), std::make_tuple(known + 2, 0u));
  EXPECT_FALSE(folder.Exists("x"));
  // A file in a parent's place stops the creation below it.
  folder.Write("file", "f");
  EXPECT_EQ(std::get<1>(create(folder.Path({"file", "sub"}), known)), 3u);
}

TEST(AsyncFileSys, CancelledRightAfterTheCallNothingHappens) {
  TempFolder folder;
  folder.Write("a.txt", "A");
  bool called = false;
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> running{0};
  for (int i = 1; i <= int(kFileWorkerPoolSize); ++i) {
    GetFileSystemPool().Post([&]() -> ThreadPool::Result {
      running.fetch_add(1);
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return open; });
      return [] {};
    });
    ASSERT_TRUE(test::Eventually([&] { return running == i; }));
  }
  LogCapture log;
  GetAsyncFileSys().Move(folder.Path({"a.txt"}), folder.Path({"b.txt"}), [&](uint32_t) { called = true; })();
  GetAsyncFileSys().CreateDir(folder.Path({"d"}), 0, [&](uint32_t, uint32_t) { called = true; })();
  {
    std::lock_guard lock(mutex);
    open = true;
  }
  cv.notify_all();
  ASSERT_TRUE(test::Eventually([] { return !FileWorkerPoolsBusy(); }));
  test::Drain();
  EXPECT_FALSE(called);
  EXPECT_TRUE(folder.Exists("a.txt"));
  EXPECT_FALSE(folder.Exists("d"));
  EXPECT_EQ(log.Find(" CB "), "");
}

}  // namespace
}  // namespace bh
