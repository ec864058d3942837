#include "files/whole/WholeFileWrite.h"

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "files/error/FileError.h"
#include "files/system/File.h"
#include "files/whole/TempFilePath.h"
#include "tests/files/system/LogCapture.h"
#include "tests/files/system/TempFolder.h"
#include "tests/files/whole/WholeFileTestSupport.h"

namespace bh {
namespace {

using test::AppLoop;
using test::AwaitWrite;
using test::ImmediateRetries;
using test::LogCapture;
using test::TempFolder;

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
  }
  return names;
}

uint32_t Replace(const ComponentPath& path, const std::string& data) {
  return AwaitWrite([&](WholeWriteCompletion done) { return ReplaceFileAsync(path, data, std::move(done)); });
}

TEST(ReplaceFileAsync, WritesFlushesAndMovesTheTemporaryFileOverTheFile) {
  TempFolder folder;
  folder.MakeFolder("a");
  folder.Write("a/b.txt", "old contents");
  const ComponentPath path = folder.Path({"a", "b.txt"});
  LogCapture log;
  EXPECT_EQ(Replace(path, "new"), 0u);
  EXPECT_EQ(folder.Read("a/b.txt"), "new");
  EXPECT_EQ(Names(folder.Text("a")), std::set<std::string>{"b.txt"});
  EXPECT_NE(log.Find("AsyncFile::Setup(" + folder.Text("a/b.txt.tmp") + ",cwtw)"), "");
  EXPECT_NE(log.Find("AsyncFile::Flush CB"), "");
  EXPECT_NE(log.Find("AsyncFileSys::Move " + folder.Text("a/b.txt.tmp") + "  to  " + folder.Text("a/b.txt")), "");
  // A file that did not exist is created.
  EXPECT_EQ(Replace(folder.Path({"a", "c.txt"}), ""), 0u);
  EXPECT_TRUE(folder.Exists("a/c.txt"));
}

TEST(ReplaceFileAsync, FailuresLeaveTheOldFileIntact) {
  TempFolder folder;
  folder.Write("b.txt", "old");
  // The temporary file cannot be made.
  folder.MakeFolder("b.txt.tmp");
  EXPECT_EQ(Replace(folder.Path({"b.txt"}), "new"), 5u);
  EXPECT_EQ(folder.Read("b.txt"), "old");
  EXPECT_EQ(Replace(folder.Path({"missing", "b.txt"}), "new"), 3u);
  EXPECT_EQ(Replace(ComponentPath(), "new"), 2u);
  // The move fails: both files stay, the temporary one with the new data.
  folder.MakeFolder("c.txt");
  folder.Write("c.txt/inside", "x");
  EXPECT_EQ(Replace(folder.Path({"c.txt"}), "new"), 5u);
  EXPECT_EQ(folder.Read("c.txt.tmp"), "new");
  EXPECT_EQ(folder.Read("c.txt/inside"), "x");
  // The next replacement takes the temporary file over.
  folder.Write("d.txt.tmp", "left over from a failure, and long");
  EXPECT_EQ(Replace(folder.Path({"d.txt"}), "short"), 0u);
  EXPECT_EQ(folder.Read("d.txt"), "short");
  EXPECT_FALSE(folder.Exists("d.txt.tmp"));
}

TEST(WritePrivateFileCached, TheFileIsOnlyTheOwnersWhateverItReplaces) {
  TempFolder folder;
  folder.Write("key.pem", "old key");
  chmod(folder.Text("key.pem").c_str(), 0644);
  // A temporary file left over by a failure, readable by all.
  folder.Write("new.pem.tmp", "left over");
  chmod(folder.Text("new.pem.tmp").c_str(), 0644);
  for (const char* name : {"key.pem", "new.pem", "fresh.pem"}) {
    EXPECT_EQ(AwaitWrite([&](WholeWriteCompletion done) {
                return WritePrivateFileCached(folder.Path({name}), "secret", std::move(done));
              }),
              0u)
        << name;
    struct stat info {};
    ASSERT_EQ(stat(folder.Text(name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    EXPECT_EQ(folder.Read(name), "secret") << name;
  }
}

TEST(ReplaceFileAsync, OverlappingReplacementsLeaveOneCompleteVersion) {
  TempFolder folder;
  const ComponentPath path = folder.Path({"shared.bin"});
  const std::string first(3 << 20, 'a');
  const std::string second(2 << 20, 'b');
  for (int round = 0; round < 5; ++round) {
    std::vector<uint32_t> errors;
    AppLoop loop;
    loop.Run([&] {
      for (const std::string* data : {&first, &second}) {
        ReplaceFileAsync(path, *data, [&](uint32_t error) {
          errors.push_back(error);
          if (errors.size() == 2) AppLoop::Stop();
        });
      }
    });
    EXPECT_EQ(errors, (std::vector<uint32_t>{0, 0}));
    const std::string result = folder.Read("shared.bin");
    EXPECT_TRUE(result == first || result == second) << "a mix of " << result.size() << " bytes";
    EXPECT_EQ(Names(folder.Text()), std::set<std::string>{"shared.bin"});
  }
}

TEST(TempPathReservation, OverlappingReplacementsGetNamesOfTheirOwn) {
  const ComponentPath target{"srv", "stats.txt"};
  {
    TempPathReservation first(target);
    TempPathReservation second(target);
    TempPathReservation third(target);
    EXPECT_EQ(first.Path(), (ComponentPath{"srv", "stats.txt.tmp"}));
    EXPECT_EQ(second.Path(), (ComponentPath{"srv", "stats.txt.1.tmp"}));
    EXPECT_EQ(third.Path(), (ComponentPath{"srv", "stats.txt.2.tmp"}));
    first.Release();
    TempPathReservation fourth(target);
    EXPECT_EQ(fourth.Path(), (ComponentPath{"srv", "stats.txt.tmp"}));
  }
  TempPathReservation again(target);
  EXPECT_EQ(again.Path(), (ComponentPath{"srv", "stats.txt.tmp"}));
}

TEST(WriteFileAsync, OffsetsAndLetters) {
  TempFolder folder;
  folder.Write("f.txt", "0123456789");
  const ComponentPath path = folder.Path({"f.txt"});
  auto write = [&](const ComponentPath& target, const std::string& data, uint64_t offset, const char* letters) {
    return AwaitWrite([&](WholeWriteCompletion done) {
      return WriteFileAsync(target, data, offset, letters, std::move(done));
    });
  };
  EXPECT_EQ(write(path, "ab", 0, ""), 0u);
  EXPECT_EQ(folder.Read("f.txt"), "ab23456789");
  EXPECT_EQ(write(path, "XY", 4, ""), 0u);
  EXPECT_EQ(folder.Read("f.txt"), "ab23XY6789");
  EXPECT_EQ(write(path, "!", kAppendOffset, ""), 0u);
  EXPECT_EQ(folder.Read("f.txt"), "ab23XY6789!");
  EXPECT_EQ(write(folder.Path({"new.txt"}), "x", 0, ""), 2u);
  EXPECT_EQ(write(folder.Path({"new.txt"}), "x", 0, "c"), 0u);
  EXPECT_EQ(folder.Read("new.txt"), "x");
}

// Each append starts from the completion of the one before: by then the
// earlier write has let go of the file, so no open meets its sharing lease.
TEST(WriteFileAsync, AWriteStartedFromTheLastOnesCompletionOpensTheFile) {
  TempFolder folder;
  const ComponentPath path = folder.Path({"chain.txt"});
  constexpr int kWrites = 40;
  std::vector<uint32_t> errors;
  std::function<void(WholeWriteCompletion)> next;
  CancelHandle pending;
  next = [&](WholeWriteCompletion done) {
    pending = WriteFileAsync(path, std::to_string(errors.size()) + "\n", kAppendOffset, "c",
                             [&, done](uint32_t error) {
                               errors.push_back(error);
                               if (errors.size() == kWrites) {
                                 done(0);
                                 return;
                               }
                               next(done);
                             });
  };
  EXPECT_EQ(AwaitWrite([&](WholeWriteCompletion done) {
              next(std::move(done));
              return CancelHandle();
            }),
            0u);
  EXPECT_EQ(errors, std::vector<uint32_t>(kWrites, 0u));
  std::string expected;
  for (int i = 0; i < kWrites; ++i) expected += std::to_string(i) + "\n";
  EXPECT_EQ(folder.Read("chain.txt"), expected);
}

TEST(AppendToFile, AppendsOrCreates) {
  TempFolder folder;
  const ComponentPath path = folder.Path({"log.txt"});
  auto append = [&](const std::string& text) {
    return AwaitWrite([&](WholeWriteCompletion done) { return AppendToFile(path, text, std::move(done)); });
  };
  EXPECT_EQ(append("first\n"), 0u);
  EXPECT_EQ(folder.Read("log.txt"), "first\n");
  EXPECT_EQ(append("second\n"), 0u);
  EXPECT_EQ(folder.Read("log.txt"), "first\nsecond\n");
  // Any failure of the read but a missing file ends the append.
  EXPECT_EQ(AwaitWrite([&](WholeWriteCompletion done) {
              return AppendToFileAsync(folder.Path({"missing", "x.txt"}), "x", std::move(done));
            }),
            3u);
}

TEST(AppendToFile, ASharingViolationIsRetriedEightTimes) {
  TempFolder folder;
  folder.Write("held.txt", "held");
  const InterfacePtr<IFile> holder = OpenFileObject(folder.Path({"held.txt"}), "w");
  ImmediateRetries retries;
  EXPECT_EQ(AwaitWrite([&](WholeWriteCompletion done) {
              return AppendToFile(folder.Path({"held.txt"}), "more", std::move(done));
            }),
            32u);
  EXPECT_EQ(retries.delays.size(), 8u);
  EXPECT_EQ(folder.Read("held.txt"), "held");
}

TEST(WholeFileWriteSync, ReplaceAndWrite) {
  TempFolder folder;
  EXPECT_THROW(ReplaceFileSync(ComponentPath(), "x"), FileNotFoundException);
  const ComponentPath path = folder.Path({"s.txt"});
  ReplaceFileSync(path, "whole");
  EXPECT_EQ(folder.Read("s.txt"), "whole");
  EXPECT_EQ(Names(folder.Text()), std::set<std::string>{"s.txt"});
  WriteFileSync(path, "!", kAppendOffset, "");
  WriteFileSync(path, "W", 0, "");
  EXPECT_EQ(folder.Read("s.txt"), "Whole!");
  EXPECT_THROW(WriteFileSync(folder.Path({"none.txt"}), "x", 0, ""), FileNotFoundException);
}

}  // namespace
}  // namespace bh
