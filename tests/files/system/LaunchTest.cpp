#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TempFolder.h"
#include "files/error/FileError.h"
#include "files/system/IFileSys.h"

namespace bh {
namespace {

using test::TempFolder;

// A stand-in for the desktop's opener and for programs: a script that
// writes its working folder and then each argument, NUL-terminated, to the
// file that BH_FAKE_LOG names.
constexpr const char* kRecorder =
    "#!/bin/sh\n"
    "{ printf '%s\\0' \"$PWD\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$BH_FAKE_LOG.part\"\n"
    "mv \"$BH_FAKE_LOG.part\" \"$BH_FAKE_LOG\"\n";

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_.MakeFolder("bin");
    bin_.Write("bin/xdg-open", kRecorder);
    chmod(bin_.Text("bin/xdg-open").c_str(), 0700);
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    setenv("PATH", (bin_.Text("bin") + ":" + savedPath_).c_str(), 1);
    setenv("BH_FAKE_LOG", bin_.Text("record").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    unsetenv("BH_FAKE_LOG");
  }

  // The working folder and the arguments of the one program started, once
  // it has written them (bounded wait: the launch does not wait for it).
  std::vector<std::string> Recorded() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!bin_.Exists("record") && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<std::string> items;
    const std::string data = bin_.Read("record");
    size_t start = 0;
    for (size_t end; (end = data.find('\0', start)) != std::string::npos; start = end + 1) {
      items.push_back(data.substr(start, end - start));
    }
    std::remove(bin_.Text("record").c_str());
    return items;
  }
  std::vector<std::string> OpenedBy(const std::string& target) {
    GetFileSystem().Launch(target);
    std::vector<std::string> recorded = Recorded();
    if (!recorded.empty()) recorded.erase(recorded.begin());
    return recorded;
  }

  TempFolder bin_;
  TempFolder work_;
  std::string savedPath_;
};

TEST_F(LaunchTest, TargetsReachTheOpenerAsOneArgument) {
  work_.Write("a b; touch $(echo pwned) `x` 'q'.txt", "x");
  const std::string awkward = work_.Text("a b; touch $(echo pwned) `x` 'q'.txt");
  struct Case {
    std::string target, opened;
  } cases[] = {
      {"HTTPS://example.com/a<b>|c'd\"e", "HTTPS://example.com/a_b__c_d_e"},
      {"http://example.com/?q=1&r=$(id)\r\n", "http://example.com/?q=1&r=$(id)"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {awkward + "\n", awkward},
      {work_.Text(), work_.Text()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpenedBy(c.target), std::vector<std::string>{c.opened}) << c.target;
  }
  EXPECT_FALSE(work_.Exists("pwned"));
}

TEST_F(LaunchTest, TextsThatNameNothingHereAreRefused) {
  test::LogCapture log;
  const std::string withNul = work_.Text() + std::string("\0/x", 3);
  const std::string tooLong = "https://example.com/" + std::string(32767, 'a');
  for (const std::string& target : {std::string(), std::string("\n"), std::string("server\\share"),
                                    std::string("-version"), std::string("relative/name"), work_.Text("missing"),
                                    withNul, tooLong, std::string("//host/share")}) {
    EXPECT_THROW(GetFileSystem().Launch(target), FileNotFoundException) << target;
  }
  EXPECT_NE(log.Find("FileSystem::Launch()  notfound  "), "");
  EXPECT_NE(log.Find("FileSystem::Launch(-version)  e=2  "), "");
  // Nothing was started for any of them.
  EXPECT_FALSE(bin_.Exists("record"));
}

TEST_F(LaunchTest, MissingOpenerFailsTheLaunch) {
  setenv("PATH", work_.Text().c_str(), 1);
  EXPECT_THROW(GetFileSystem().Launch("https://example.com/"), FileNotFoundException);
}

TEST_F(LaunchTest, ProgramsGetTheirArgumentsUnchangedAndNoShell) {
  const std::string program = bin_.Text("bin/xdg-open");
  const std::vector<std::string> parameters = {"a b", "; touch pwned", "$(touch pwned)", "", "*"};
  GetFileSystem().LaunchWithParams(program, parameters, work_.Path());
  std::vector<std::string> expected = {work_.Text()};
  expected.insert(expected.end(), parameters.begin(), parameters.end());
  EXPECT_EQ(Recorded(), expected);

  GetFileSystem().LaunchShellCmd({"xdg-open", "x && touch pwned", "|"}, 2);
  const std::vector<std::string> recorded = Recorded();
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[1], "x && touch pwned");
  EXPECT_EQ(recorded[2], "|");
  EXPECT_FALSE(work_.Exists("pwned"));

  EXPECT_THROW(GetFileSystem().LaunchShellCmd({}, 0), FileNotFoundException);
  EXPECT_THROW(GetFileSystem().LaunchWithParams(work_.Text("none"), {}, {}), FileNotFoundException);
  EXPECT_THROW(GetFileSystem().LaunchWithParams(program, {}, work_.Path({".."})), FileNotFoundException);
}

TEST_F(LaunchTest, ContainingFolderOpensTheParent) {
  work_.Write("doc.txt", "x");
  EXPECT_EQ(OpenedBy(work_.Text()), std::vector<std::string>{work_.Text()});
  GetFileSystem().LaunchContainingFolder(work_.Path({"doc.txt"}));
  EXPECT_EQ(Recorded().back(), work_.Text());
  GetFileSystem().LaunchContainingFolder(work_.Path({"gone.txt"}));
  EXPECT_EQ(Recorded().back(), work_.Text());
  EXPECT_THROW(GetFileSystem().LaunchContainingFolder(work_.Path({"nofolder", "x"})), FileNotFoundException);
}

TEST(ExecutableTypeTest, ByLastExtensionInAnyCase) {
  struct Case {
    const char* name;
    bool executable;
  } cases[] = {{"setup.EXE", true}, {"a.Js", true},         {"x.tar.key", true}, {"archive.tar", false},
               {"README", false},   {"dir.exe/file", false}, {".bat", true},      {"a.", false},
               {"a.exe ", false},   {"macro.doc", true},     {"page.html", false}};
  for (const Case& c : cases) EXPECT_EQ(GetFileSystem().IsExecutableType(c.name), c.executable) << c.name;
}

}  // namespace
}  // namespace bh
