#include "files/system/AsyncFile.h"

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/app/ThreadPool.h"
#include "core/usage/UsageCounters.h"
#include "core/usage/UsageTag.h"
#include "files/error/FileError.h"
#include "files/system/File.h"
#include "files/system/FileWorkerPools.h"
#include "files/system/IFileSys.h"
#include "tests/files/system/AppLoop.h"
#include "tests/files/system/LogCapture.h"
#include "tests/files/system/TempFolder.h"

namespace bh {
namespace {

using test::AppLoop;
using test::Await;
using test::LogCapture;
using test::TempFolder;
using FilePtr = InterfacePtr<IAsyncFile>;

std::tuple<FilePtr, uint32_t> Open(const ComponentPath& path, std::string_view letters) {
  return Await<FilePtr, uint32_t>(
      [&](AsyncFile::SetupCompletion done) { return AsyncFile::Setup(path, letters, std::move(done)); });
}

uint32_t Finish(const std::function<CancelCallable(FileCompletion)>& start) {
  return std::get<0>(Await<uint32_t>(start));
}

std::tuple<std::string, uint32_t> ReadFrom(const FilePtr& file, uint64_t maxBytes, bool partialOk) {
  return Await<std::string, uint32_t>(
      [&](FileDataCompletion done) { return file->Read(maxBytes, partialOk, std::move(done)); });
}

std::tuple<uint64_t, uint32_t> Number(const std::function<CancelCallable(FileNumberCompletion)>& start) {
  return Await<uint64_t, uint32_t>(start);
}

std::tuple<bool, uint32_t> Sparse(const FilePtr& file) {
  return Await<bool, uint32_t>([&](FileFlagCompletion done) { return file->IsSparse(std::move(done)); });
}

// Blocks every worker of the AsyncFile pool until Open, so that what is
// posted meanwhile waits in the pool.
class BlockedPool {
 public:
  BlockedPool() {
    // One at a time: a post wakes an idle worker rather than start another.
    for (int i = 1; i <= int(kFileWorkerPoolSize); ++i) {
      GetAsyncFilePool().Post([this]() -> ThreadPool::Result {
        running_.fetch_add(1);
        {
          std::unique_lock lock(mutex_);
          cv_.wait(lock, [this] { return open_; });
        }
        // The last touch of this object: the destructor waits for it.
        left_.fetch_add(1);
        return [] {};
      });
      EXPECT_TRUE(test::Eventually([this, i] { return running_ == i; }));
    }
  }
  ~BlockedPool() {
    Open();
    EXPECT_TRUE(test::Eventually([this] { return left_ == int(kFileWorkerPoolSize); }));
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::atomic<int> running_{0};
  std::atomic<int> left_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST(AsyncFile, OpenModeLetters) {
  struct Case {
    const char* letters;
    uint32_t onExisting;
    uint32_t onMissing;
    const char* afterExisting;
    bool readable;
    bool writable;
  };
  const Case cases[] = {
      {"", 0, 2, "old", false, false},     {"r", 0, 2, "old", true, false},      {"ro", 0, 2, "old", true, false},
      {"rw", 0, 2, "old", true, true},     {"w", 0, 2, "old", false, true},      {"cw", 0, 0, "old", false, true},
      {"cwe", 80, 0, "old", false, true},  {"cwt", 0, 0, "", false, true},       {" t\tw\x01" "c ", 0, 0, "", false, true},
      {"ttwwcc", 0, 0, "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letters);
    TempFolder folder;
    folder.Write("old.txt", "old");
    {
      auto [file, error] = Open(folder.Path({"old.txt"}), c.letters);
      EXPECT_EQ(error, c.onExisting);
      EXPECT_EQ(bool(file), c.onExisting == 0);
      if (file) {
        EXPECT_TRUE(file->IsOpen());
        EXPECT_EQ(file->IsReadable(), c.readable);
        EXPECT_EQ(file->IsWritable(), c.writable);
      }
    }
    EXPECT_EQ(folder.Read("old.txt"), c.afterExisting);
    auto [file, error] = Open(folder.Path({"new.txt"}), c.letters);
    EXPECT_EQ(error, c.onMissing);
    EXPECT_EQ(folder.Exists("new.txt"), c.onMissing == 0);
  }
}

TEST(AsyncFile, SetupLogsTheCallAndTheCompletion) {
  TempFolder folder;
  folder.Write("a.txt", "abc");
  LogCapture log;
  auto [file, error] = Open(folder.Path({"a.txt"}), "r");
  ASSERT_EQ(error, 0u);
  EXPECT_NE(log.Find("AsyncFile::Setup(" + folder.Text("a.txt") + ",r)"), "");
  EXPECT_NE(log.Find("AsyncFile::Setup  CB  fd="), "");
  EXPECT_NE(log.Find("  e=0"), "");
  log.Clear();
  std::tie(file, error) = Open(folder.Path({"missing.txt"}), "r");
  EXPECT_EQ(error, 2u);
  EXPECT_NE(log.Find("AsyncFile::Setup  CB  fd=18446744073709551615  e=2"), "");
  // A path without components is answered without an open or a completion line.
  log.Clear();
  std::tie(file, error) = Open(ComponentPath(), "r");
  EXPECT_EQ(error, 2u);
  EXPECT_FALSE(file);
  EXPECT_NE(log.Find("AsyncFile::Setup(,r)"), "");
  EXPECT_EQ(log.Find("CB"), "");
}

TEST(AsyncFile, ReadWriteSeekAndPosition) {
  TempFolder folder;
  auto [file, error] = Open(folder.Path({"data.bin"}), "rwc");
  ASSERT_EQ(error, 0u);
  EXPECT_EQ(Finish([&](FileCompletion done) { return file->Write("hello world", std::move(done)); }), 0u);
  EXPECT_EQ(Finish([&](FileCompletion done) { return file->Seek(0, -1, std::move(done)); }), 0u);
  EXPECT_EQ(ReadFrom(file, 5, false), std::make_tuple(std::string("hello"), 0u));
  EXPECT_EQ(ReadFrom(file, 100, true), std::make_tuple(std::string(" world"), 0u));
  // Without partialOk the end of the file is an error; what was read comes with it.
  EXPECT_EQ(Finish([&](FileCompletion done) { return file->Seek(-3, 1, std::move(done)); }), 0u);
  EXPECT_EQ(ReadFrom(file, 10, false), std::make_tuple(std::string("rld"), 5121u));
  // Any negative whence counts from the start, zero from the position.
  EXPECT_EQ(Finish([&](FileCompletion done) { return file->Seek(2, -5, std::move(done)); }), 0u);
  EXPECT_EQ(Finish([&](FileCompletion done) { return file->Seek(4, 0, std::move(done)); }), 0u);
  EXPECT_EQ(Number([&](FileNumberCompletion done) { return file->GetPos(std::move(done)); }),
            std::make_tuple(uint64_t(6), 0u));
  EXPECT_EQ(Number([&](FileNumberCompletion done) { return file->GetLength(std::move(done)); }),
            std::make_tuple(uint64_t(11), 0u));
  EXPECT_EQ(Finish([&](FileCompletion done) { return file->Seek(-1, -1, std::move(done)); }), 131u);
  EXPECT_EQ(Finish([&](FileCompletion done) { return file->Seek(0, -1, std::move(done)); }), 0u);
  EXPECT_EQ(ReadFrom(file, 4294967295u, true), std::make_tuple(std::string("hello world"), 0u));

  LogCapture log;
  EXPECT_EQ(ReadFrom(file, 0, false), std::make_tuple(std::string(), 0u));
  EXPECT_EQ(Finish([&](FileCompletion done) { return file->Write("", std::move(done)); }), 0u);
  EXPECT_EQ(log.Find("CB"), "") << "nothing to do needs no job";
  EXPECT_EQ(ReadFrom(file, 4294967295u, false), std::make_tuple(std::string(), 4673u));
  EXPECT_NE(log.Find("res=BADPARAM"), "");
  EXPECT_EQ(Finish([&](FileCompletion done) { return file->Flush(true, 7, std::move(done)); }), 0u);
  EXPECT_NE(log.Find("AsyncFile::Flush(1,7)  obj=0x"), "");
  EXPECT_NE(log.Find("AsyncFile::Flush CB  obj=0x"), "");
}

TEST(AsyncFile, EveryOperationOnAClosedFileDeliversInvalidHandle) {
  TempFolder folder;
  folder.Write("a.txt", "abc");
  auto [file, error] = Open(folder.Path({"a.txt"}), "rw");
  ASSERT_EQ(error, 0u);
  file->Close();
  EXPECT_FALSE(file->IsOpen());
  EXPECT_FALSE(file->IsReadable());
  LogCapture log;
  struct Case {
    const char* name;
    std::function<std::tuple<uint64_t, uint32_t>()> run;
  };
  auto number = [&](auto member) {
    return [&, member] { return Number([&](FileNumberCompletion done) { return ((*file).*member)(std::move(done)); }); };
  };
  auto error0 = [&](std::function<CancelCallable(FileCompletion)> start) {
    return [start] { return std::make_tuple(uint64_t(0), Finish(start)); };
  };
  const Case cases[] = {
      {"Read", [&] {
         auto [data, e] = ReadFrom(file, 3, true);
         return std::make_tuple(uint64_t(data.size()), e);
       }},
      {"Write", error0([&](FileCompletion done) { return file->Write("x", std::move(done)); })},
      {"Seek", error0([&](FileCompletion done) { return file->Seek(0, -1, std::move(done)); })},
      {"Flush", error0([&](FileCompletion done) { return file->Flush(false, 0, std::move(done)); })},
      {"SetTimes", error0([&](FileCompletion done) { return file->SetTimes(1, 2, 3, std::move(done)); })},
      {"GetLength", number(&IAsyncFile::GetLength)},
      {"GetPos", number(&IAsyncFile::GetPos)},
      {"GetLMTime", number(&IAsyncFile::GetLMTime)},
      {"GetLATime", number(&IAsyncFile::GetLATime)},
      {"GetCreateTime", number(&IAsyncFile::GetCreateTime)},
      {"IsSparse", [&] {
         auto [sparse, e] = Await<bool, uint32_t>([&](FileFlagCompletion done) { return file->IsSparse(std::move(done)); });
         return std::make_tuple(uint64_t(sparse), e);
       }},
      {"GetInfo", [&] {
         auto [size, lm, ct, fid, pid, e] = Await<uint64_t, uint64_t, uint64_t, std::string, std::string, uint32_t>(
             [&](FileInfoCompletion done) { return file->GetInfo(false, true, false, false, 0, std::move(done)); });
         return std::make_tuple(uint64_t(size + lm + ct + fid.size() + pid.size()), e);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    EXPECT_EQ(c.run(), std::make_tuple(uint64_t(0), 6u));
    EXPECT_NE(log.Find(std::string("AsyncFile::") + c.name + " CB  obj=0x"), "");
    EXPECT_NE(log.Find("fd=0xffffffffffffffff res=BADHANDLE"), "");
  }
  EXPECT_THROW(file->GetLMTimeSync(), InvalidHandleException);
  EXPECT_THROW(file->GetFileIDSync(), InvalidHandleException);
}

TEST(AsyncFile, CloseClosesOnceAndLogsEveryCall) {
  TempFolder folder;
  folder.Write("a.txt", "abc");
  LogCapture log;
  {
    auto [file, error] = Open(folder.Path({"a.txt"}), "w");
    ASSERT_EQ(error, 0u);
    // The open shares nothing with another writer.
    EXPECT_THROW(OpenFileObject(folder.Path({"a.txt"}), "w"), FileSharingException);
    log.Clear();
    file->Close();
    EXPECT_NO_THROW(OpenFileObject(folder.Path({"a.txt"}), "w"));
    file->Close();
  }
  std::vector<std::string> closes;
  for (const std::string& line : log.Lines()) {
    if (line.find("AsyncFile::Close()  obj=0x") != std::string::npos) closes.push_back(line);
  }
  ASSERT_EQ(closes.size(), 3u);
  EXPECT_EQ(closes[0].find("fd=0xffffffffffffffff"), std::string::npos);
  EXPECT_NE(closes[1].find("fd=0xffffffffffffffff"), std::string::npos);
  EXPECT_NE(closes[2].find("fd=0xffffffffffffffff"), std::string::npos);

  // A completion that keeps no reference closes and frees the file at once.
  log.Clear();
  AppLoop loop;
  loop.Run([&] {
    AsyncFile::Setup(folder.Path({"a.txt"}), "w", [](FilePtr file, uint32_t error) {
      EXPECT_EQ(error, 0u);
      EXPECT_TRUE(file);
      AppLoop::Stop();
    });
  });
  // The call, the completion and one close.
  ASSERT_EQ(log.Lines().size(), 3u);
  EXPECT_NE(log.Lines()[2].find("AsyncFile::Close()"), std::string::npos);
  EXPECT_NO_THROW(OpenFileObject(folder.Path({"a.txt"}), "w"));
}

TEST(AsyncFile, TheOpenHandleIsCountedUntilTheFileCloses) {
  TempFolder folder;
  folder.Write("a.txt", "abc");
  SetUsageTagsOn(true);
  SetUsageCounting(true);
  SetUsageTag(42, 1);
  const auto openNow = [] { return gUsageCounters.openFiles[42].load(); };
  const uint64_t before = openNow();
  {
    auto [file, error] = Open(folder.Path({"a.txt"}), "r");
    ASSERT_EQ(error, 0u);
    EXPECT_EQ(openNow(), before + 1);
    file->Close();
    EXPECT_EQ(openNow(), before);
  }
  // Destroying a closed file takes nothing back a second time; destroying
  // an open one closes it.
  EXPECT_EQ(openNow(), before);
  {
    SetUsageTag(42, 1);
    auto [file, error] = Open(folder.Path({"a.txt"}), "w");
    ASSERT_EQ(error, 0u);
    EXPECT_EQ(openNow(), before + 1);
  }
  EXPECT_EQ(openNow(), before);
  EXPECT_NO_THROW(OpenFileObject(folder.Path({"a.txt"}), "w"));
  SetUsageTag(kNoUsageTag, kNoUsageTag);
  SetUsageCounting(false);
  SetUsageTagsOn(false);
}

TEST(AsyncFile, AnEarlyCloseNeverLetsAnOperationReachAnotherFile) {
  TempFolder folder;
  folder.Write("mine.txt", "MINE");
  folder.Write("other.txt", "OTHR");
  for (int round = 0; round < 20; ++round) {
    std::vector<InterfacePtr<IFile>> others;
    std::string data;
    uint32_t error = 99;
    AppLoop loop;
    loop.Run([&] {
      AsyncFile::Setup(folder.Path({"mine.txt"}), "r", [&](FilePtr file, uint32_t) {
        file->Read(4, false, [&](std::string read, uint32_t e) {
          data = std::move(read);
          error = e;
          AppLoop::Stop();
        });
        // Closed and dropped while its read waits or runs; new opens would
        // take over a descriptor number that was let go.
        file->Close();
        file = nullptr;
        for (int i = 0; i < 4; ++i) others.push_back(OpenFileObject(folder.Path({"other.txt"}), "r"));
      });
    });
    EXPECT_TRUE((data == "MINE" && error == 0) || (data.empty() && error == 6)) << data << " " << error;
  }
}

TEST(AsyncFile, CancelledBeforeTheJobStartsNothingHappens) {
  TempFolder folder;
  folder.Write("a.txt", "abc");
  auto [file, error] = Open(folder.Path({"a.txt"}), "rw");
  ASSERT_EQ(error, 0u);
  bool called = false;
  {
    BlockedPool blocked;
    AsyncFile::Setup(folder.Path({"new.txt"}), "cw", [&](FilePtr, uint32_t) { called = true; })();
    file->Write("zzz", [&](uint32_t) { called = true; })();
    file->Read(3, true, [&](std::string, uint32_t) { called = true; })();
  }
  ASSERT_TRUE(test::Eventually([] { return !FileWorkerPoolsBusy(); }));
  test::Drain();
  EXPECT_FALSE(called);
  EXPECT_FALSE(folder.Exists("new.txt"));
  EXPECT_EQ(folder.Read("a.txt"), "abc");
  // So are the answers that need no job.
  file->Read(0, true, [&](std::string, uint32_t) { called = true; })();
  file->Close();
  file->GetLength([&](uint64_t, uint32_t) { called = true; })();
  test::Drain();
  EXPECT_FALSE(called);
}

TEST(AsyncFile, TimesLengthIdentityAndSparseness) {
  TempFolder folder;
  const ComponentPath path = folder.Path({"t.bin"});
  auto [file, error] = Open(path, "rwcg");
  ASSERT_EQ(error, 0u);
  EXPECT_EQ(Finish([&](FileCompletion done) { return file->Write("12345", std::move(done)); }), 0u);
  EXPECT_EQ(Finish([&](FileCompletion done) { return file->SetTimes(1000000000, 1000000100, 5, std::move(done)); }),
            0u);
  EXPECT_EQ(Number([&](FileNumberCompletion done) { return file->GetLMTime(std::move(done)); }),
            std::make_tuple(uint64_t(1000000000), 0u));
  EXPECT_EQ(Number([&](FileNumberCompletion done) { return file->GetLATime(std::move(done)); }),
            std::make_tuple(uint64_t(1000000100), 0u));
  EXPECT_NE(std::get<0>(Number([&](FileNumberCompletion done) { return file->GetCreateTime(std::move(done)); })), 0u);
  EXPECT_EQ(file->GetLMTimeSync(), 1000000000u);
  auto [size, lm, ct, fid, pid, e] = Await<uint64_t, uint64_t, uint64_t, std::string, std::string, uint32_t>(
      [&](FileInfoCompletion done) { return file->GetInfo(false, true, false, false, 0, std::move(done)); });
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(lm, 1000000000u);
  EXPECT_NE(ct, 0u);
  EXPECT_EQ(fid, GetFileSystem().GetFileID(path));
  EXPECT_EQ(fid, file->GetFileIDSync());
  EXPECT_EQ(pid, GetFileSystem().GetPartitionID(path));
  EXPECT_EQ(Sparse(file), std::make_tuple(false, 0u));
  // A hole of 16 MiB before the last byte.
  EXPECT_EQ(Finish([&](FileCompletion done) { return file->Seek(16 << 20, -1, std::move(done)); }), 0u);
  EXPECT_EQ(Finish([&](FileCompletion done) { return file->Write("x", std::move(done)); }), 0u);
  EXPECT_EQ(Sparse(file), std::make_tuple(true, 0u));
}

TEST(AsyncFile, BytesAreChargedToTheCallersUsageTag) {
  TempFolder folder;
  folder.Write("a.txt", std::string(1000, 'a'));
  auto [file, error] = Open(folder.Path({"a.txt"}), "rw");
  ASSERT_EQ(error, 0u);
  SetUsageTagsOn(true);
  SetUsageCounting(true);
  SetUsageTag(41, 3);
  const uint64_t readBefore = gUsageCounters.fileReadAmount[41].load();
  const uint64_t writtenBefore = gUsageCounters.fileWriteAmount[41].load();
  EXPECT_EQ(std::get<1>(ReadFrom(file, 600, false)), 0u);
  SetUsageTag(41, 3);
  EXPECT_EQ(Finish([&](FileCompletion done) { return file->Write(std::string(300, 'b'), std::move(done)); }), 0u);
  const uint64_t readAfter = gUsageCounters.fileReadAmount[41].load();
  const uint64_t writtenAfter = gUsageCounters.fileWriteAmount[41].load();
  SetUsageTag(kNoUsageTag, kNoUsageTag);
  SetUsageCounting(false);
  SetUsageTagsOn(false);
  EXPECT_EQ(readAfter - readBefore, 600u);
  EXPECT_EQ(writtenAfter - writtenBefore, 300u);
}

}  // namespace
}  // namespace bh
