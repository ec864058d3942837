#include "files/log/FileLog.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace bh {
namespace {

uint64_t g_millis = 0;
uint64_t g_micros = 0;
uint64_t FakeMillis() { return g_millis; }
uint64_t FakeMicros() { return g_micros; }

// Captures the lines of the log under a clock that only moves when told.
class FileLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_millis = 754321;
    g_micros = 1000;
    SetFileLogClock({&FakeMillis, &FakeMicros});
    SetFileLogSink([this](std::string line) { lines.push_back(std::move(line)); });
  }
  void TearDown() override {
    SetFileLogSink(nullptr);
    SetFileLogClock({});
  }

  std::vector<std::string> lines;
};

TEST_F(FileLogTest, LineFrame) {
  {
    FileLogLine line;
    line.Append("FileSystem::IsDirectory(%s)", "/srv/site");
    g_micros += 250;
    line.Append(" r=%u ", 1u);
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "12:34.321> FileSystem::IsDirectory(/srv/site) r=1   us = 250");
  FileLog("AsyncFile::Setup  CB  fd=%s  e=%d", "0x7", -3);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "12:34.321> AsyncFile::Setup  CB  fd=0x7  e=-3  us = 0");
}

TEST_F(FileLogTest, MinutesGrowAndWrapWithTheLow32Bits) {
  g_millis = 86400000;  // one day
  FileLog("x");
  g_millis = (uint64_t{1} << 32) + 61001;  // the low 32 bits restart
  FileLog("y");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "1440:00.000> x  us = 0");
  EXPECT_EQ(lines[1], "1:01.001> y  us = 0");
}

TEST_F(FileLogTest, LongTextIsCutAndLaterAppendsAddNothing) {
  const std::string big(2000, 'a');
  {
    FileLogLine line;
    line.Append("%s", big.c_str());
    EXPECT_EQ(line.Length(), 11u + 2000u);  // counted as formatted, beyond the buffer
    line.Append("tail");
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 1023u);
  EXPECT_EQ(lines[0].substr(0, 12), "12:34.321> a");
  EXPECT_EQ(lines[0].find("us ="), std::string::npos);
}

TEST_F(FileLogTest, ALineOf1020BytesTakesOneMoreAppend) {
  {
    FileLogLine line;
    line.Append("%s", std::string(1020 - 11, 'b').c_str());  // the prefix is 11 bytes
    ASSERT_EQ(line.Length(), 1020u);
    line.Append("%s", "cdefgh");
    EXPECT_EQ(line.Length(), 1026u);
    line.Append("z");  // past 1020 now: ignored
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 1023u);
  EXPECT_EQ(lines[0].substr(1020), "cde");
}

TEST_F(FileLogTest, ThrowingOperationStillWritesItsLine) {
  try {
    FileLogLine line;
    line.Append("File::Read(maxbytes=%s,partialok=%u) fd=0x%s", "10", 0u, "3");
    line.Append("  invhandle  ");
    throw 1;
  } catch (int) {
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "12:34.321> File::Read(maxbytes=10,partialok=0) fd=0x3  invhandle    us = 0");
}

TEST_F(FileLogTest, FinishWritesOnce) {
  {
    FileLogLine line;
    line.Append("a");
    line.Finish();
    line.Finish();
  }
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(FileLogTest, LineWrittenFromInsideTheSinkIsDropped) {
  SetFileLogSink([this](std::string line) {
    lines.push_back(std::move(line));
    FileLog("nested");
  });
  FileLog("outer");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "12:34.321> outer  us = 0");
}

TEST_F(FileLogTest, LogOffFormatsNothing) {
  SetFileLogSink(nullptr);
  EXPECT_FALSE(IsFileLogOn());
  FileLogLine line;
  EXPECT_FALSE(line.IsOn());
  line.Append("%s", "ignored");
  EXPECT_EQ(line.Length(), 0u);
  EXPECT_STREQ(line.Text(), "");
  line.Finish();
  FileLog("also ignored");
  EXPECT_TRUE(lines.empty());
}

TEST_F(FileLogTest, OnOffIsDecidedWhenTheLineIsMade) {
  FileLogLine line;
  SetFileLogSink(nullptr);
  line.Append("made while on");
  SetFileLogSink([this](std::string text) { lines.push_back(std::move(text)); });
  line.Finish();
  EXPECT_EQ(lines.size(), 1u);
}

// Lines from several threads while the sink changes: every line reaches a
// sink whole or is dropped, never torn or delivered twice.
TEST(FileLogThreadsTest, LinesFromWorkersWhileTheSinkChanges) {
  std::atomic<int> delivered{0};
  std::atomic<bool> torn{false};
  auto sink = [&](std::string line) {
    if (line.find("worker line") == std::string::npos || line.find("us = ") == std::string::npos) torn = true;
    ++delivered;
  };
  SetFileLogSink(sink);
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([] {
      for (int i = 0; i < kLines; ++i) FileLog("worker line %d", i);
    });
  }
  for (int i = 0; i < 50; ++i) {
    SetFileLogSink(nullptr);
    SetFileLogSink(sink);
  }
  for (std::thread& worker : workers) worker.join();
  SetFileLogSink(nullptr);
  EXPECT_FALSE(torn);
  EXPECT_LE(delivered.load(), kThreads * kLines);
}

}  // namespace
}  // namespace bh
