#include "files/whole/WholeFileRead.h"

#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "files/error/FileError.h"
#include "files/system/File.h"
#include "files/whole/FileReadCache.h"
#include "files/whole/WholeFileWrite.h"
#include "tests/files/system/TempFolder.h"
#include "tests/files/whole/WholeFileTestSupport.h"

namespace bh {
namespace {

using test::AwaitRead;
using test::AwaitWrite;
using test::ImmediateRetries;
using test::TempFolder;
using Result = std::tuple<std::string, uint32_t>;

std::string Digits(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += char('0' + i % 10);
  return text;
}

TEST(ReadFileAsync, OffsetsLimitsAndFailures) {
  TempFolder folder;
  const std::string contents = Digits(1000);
  folder.Write("f.txt", contents);
  const ComponentPath path = folder.Path({"f.txt"});
  struct Case {
    uint64_t offset;
    uint64_t limit;
    Result result;
  };
  const Case cases[] = {
      {0, 120, {contents.substr(0, 120), 0}}, {0, kNoReadLimit, {contents, 0}},
      {990, kNoReadLimit, {contents.substr(990), 0}}, {995, 3, {contents.substr(995, 3), 0}},
      {5000, 10, {"", 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AwaitRead([&](WholeReadCompletion done) {
                return ReadFileAsync(path, c.offset, c.limit, ReadSharing::DenyWriters, std::move(done));
              }),
              c.result)
        << c.offset << " " << c.limit;
    EXPECT_EQ(ReadFileSync(path, c.offset, c.limit), std::get<0>(c.result));
  }
  EXPECT_EQ(AwaitRead([&](WholeReadCompletion done) {
              return ReadFileAsync(folder.Path({"missing"}), 0, 10, ReadSharing::DenyWriters, std::move(done));
            }),
            Result("", 2));
  EXPECT_THROW(ReadFileSync(folder.Path({"missing"}), 0, 10), FileNotFoundException);
}

TEST(ReadFileAsync, SharingWithAWriterOfThisProcess) {
  TempFolder folder;
  folder.Write("f.txt", "shared");
  const ComponentPath path = folder.Path({"f.txt"});
  // A writer that lets others write too.
  const InterfacePtr<IFile> writer = OpenFileObject(path, "wo");
  auto read = [&](ReadSharing sharing) {
    return AwaitRead([&](WholeReadCompletion done) { return ReadFileAsync(path, 0, 100, sharing, std::move(done)); });
  };
  EXPECT_EQ(read(ReadSharing::DenyWriters), Result("", 32));
  EXPECT_EQ(read(ReadSharing::AllowWriters), Result("shared", 0));
}

TEST(ReadFileAsync, ACancelledReadNeverCompletes) {
  TempFolder folder;
  folder.Write("f.txt", "data");
  bool called = false;
  ReadFileAsync(folder.Path({"f.txt"}), 0, 10, ReadSharing::DenyWriters,
                [&](std::string, uint32_t) { called = true; })();
  // Whichever step the cancel met, the file is closed again: a writer that
  // shares nothing can open it.
  test::Drain();
  EXPECT_FALSE(called);
  EXPECT_NO_THROW(OpenFileObject(folder.Path({"f.txt"}), "w"));
}

class ReadFileCachedTest : public ::testing::Test {
 protected:
  void TearDown() override { SetFileReadCaching(false); }

  Result Cached(uint64_t limit = kNoReadLimit) {
    return AwaitRead(
        [&](WholeReadCompletion done) { return ReadFileCached(path_, 0, limit, std::move(done)); });
  }

  TempFolder folder_;
  ComponentPath path_ = folder_.Path({"page.txt"});
};

TEST_F(ReadFileCachedTest, WithCachingOffEveryReadGoesToTheFile) {
  folder_.Write("page.txt", "one");
  EXPECT_EQ(Cached(), Result("one", 0));
  folder_.Write("page.txt", "two");
  EXPECT_EQ(Cached(), Result("two", 0));
  EXPECT_EQ(GetFileReadCache().EntryCount(), 0u);
}

TEST_F(ReadFileCachedTest, WithCachingOnAReadIsAnsweredFromTheCache) {
  SetFileReadCaching(true);
  folder_.Write("page.txt", "one");
  EXPECT_EQ(Cached(), Result("one", 0));
  EXPECT_EQ(Cached(3), Result("one", 0));
  folder_.Write("page.txt", "two");
  EXPECT_EQ(Cached(), Result("one", 0));
  EXPECT_EQ(Cached(3), Result("one", 0));
  EXPECT_EQ(Cached(2), Result("tw", 0));
  // Turning caching on again changes nothing; off drops everything.
  SetFileReadCaching(true);
  EXPECT_EQ(Cached(), Result("one", 0));
  SetFileReadCaching(false);
  EXPECT_EQ(GetFileReadCache().EntryCount(), 0u);
  SetFileReadCaching(true);
  EXPECT_EQ(Cached(), Result("two", 0));
}

TEST_F(ReadFileCachedTest, FailuresAreNotCached) {
  SetFileReadCaching(true);
  EXPECT_EQ(Cached(), Result("", 2));
  folder_.Write("page.txt", "now");
  EXPECT_EQ(Cached(), Result("now", 0));
}

TEST_F(ReadFileCachedTest, WritesAndAppendsDropTheCachedContents) {
  SetFileReadCaching(true);
  folder_.Write("page.txt", "old");
  EXPECT_EQ(Cached(), Result("old", 0));
  EXPECT_EQ(Cached(2), Result("ol", 0));
  EXPECT_EQ(AwaitWrite([&](WholeWriteCompletion done) { return WriteFileCached(path_, "new", std::move(done)); }), 0u);
  EXPECT_EQ(Cached(), Result("new", 0));
  EXPECT_EQ(Cached(2), Result("ne", 0));
  EXPECT_EQ(AwaitWrite([&](WholeWriteCompletion done) { return AppendToFile(path_, "er", std::move(done)); }), 0u);
  EXPECT_EQ(Cached(), Result("newer", 0));
}

TEST_F(ReadFileCachedTest, ASharingViolationIsRetriedEightTimes) {
  folder_.Write("page.txt", "busy");
  const InterfacePtr<IFile> writer = OpenFileObject(path_, "w");
  ImmediateRetries retries;
  EXPECT_EQ(Cached(), Result("", 32));
  EXPECT_EQ(retries.delays.size(), 8u);
  // A missing file is not retried.
  retries.delays.clear();
  EXPECT_EQ(AwaitRead([&](WholeReadCompletion done) {
              return ReadFileCached(folder_.Path({"missing"}), 0, 10, std::move(done));
            }),
            Result("", 2));
  EXPECT_TRUE(retries.delays.empty());
}

}  // namespace
}  // namespace bh
