// Fatal messages: standard error always, then the desktop log or the box.
#include <cstdlib>
#include <regex>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "core/app/Application.h"
#include "core/app/FatalLog.h"
#include "platform/MessageQueue.h"
#include "platform/TimerThread.h"

namespace bh {
namespace {

// The application's fatal messages against a desktop of their own.
class FatalMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* saved = std::getenv("XDG_DESKTOP_DIR");
    savedDesktop_ = saved ? saved : "";
    desktop_ = test::MakeTempFolder("fatal") + "/Desktop";  // made by the log
    setenv("XDG_DESKTOP_DIR", desktop_.c_str(), 1);
  }
  void TearDown() override {
    setenv("XDG_DESKTOP_DIR", savedDesktop_.c_str(), 1);
    SetFatalMessageBoxPresenter(nullptr);
  }
  std::string LogPath(const std::string& title) const { return desktop_ + "/" + title + "_log.txt"; }
  // Runs `kind` and returns what went to standard error.
  std::string Emit(uint32_t kind) {
    ::testing::internal::CaptureStderr();
    app.FatalMessage(kind);
    return ::testing::internal::GetCapturedStderr();
  }

  platform::MessageQueue messages;
  platform::TimerThread timers;
  Application app{messages, timers};
  std::string desktop_;
  std::string savedDesktop_;
};

TEST_F(FatalMessageTest, TheLogFileKindAppendsStampedEntries) {
  app.SetFatalMessage("Brindlehost", "Out of memory!");
  EXPECT_EQ(Emit(Application::kFatalLogFile), "Out of memory!\n");
  app.SetFatalMessage("Brindlehost", "Damaged program file");
  EXPECT_EQ(Emit(Application::kFatalLogFile), "Damaged program file\n");
  const std::string log = test::ReadFile(LogPath("Brindlehost"));
  // ctime's form: "Wed Jun 30 21:49:08 1993", then CR LF and the indented text.
  const std::string stamp = R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4})";
  const std::regex entries(stamp + "\r\n  Out of memory!\r\n" + stamp + "\r\n  Damaged program file\r\n");
  EXPECT_TRUE(std::regex_match(log, entries)) << log;
}

TEST_F(FatalMessageTest, OnlyTheLogFileKindWritesTheLog) {
  static std::string shownTitle, shownText;
  SetFatalMessageBoxPresenter([](std::string_view title, std::string_view text) {
    shownTitle = title;
    shownText = text;
  });
  app.SetFatalMessage("Brindlehost", "Stop");
  EXPECT_EQ(Emit(0x12345678), "Stop\n");
  EXPECT_EQ(Emit(Application::kFatalMessageBox), "Stop\n");
  EXPECT_EQ(shownTitle, "Brindlehost");
  EXPECT_EQ(shownText, "Stop");
  // Shutdown emits a pending text to standard error only.
  ::testing::internal::CaptureStderr();
  app.Shutdown();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Stop\n");
  EXPECT_FALSE(test::FileExists(LogPath("Brindlehost")));
}

TEST_F(FatalMessageTest, AnEmptyTextWritesNothingAnywhere) {
  app.SetFatalMessage("Brindlehost", "");
  for (uint32_t kind : {Application::kFatalLogFile, Application::kFatalMessageBox, 0u}) {
    EXPECT_EQ(Emit(kind), "") << kind;
  }
  EXPECT_FALSE(test::FileExists(desktop_));
}

TEST_F(FatalMessageTest, TheTitleOnlyNamesAFileOnTheDesktop) {
  // The title's valid UTF-8 part names the file, as a wide-character
  // conversion would stop at the first bad byte.
  app.SetFatalMessage("Caf\xc3\xa9\xff tail", "text");
  Emit(Application::kFatalLogFile);
  EXPECT_TRUE(test::FileExists(LogPath("Caf\xc3\xa9")));
  // A title that would name another folder writes no log at all.
  app.SetFatalMessage("../escape", "text");
  EXPECT_EQ(Emit(Application::kFatalLogFile), "text\n");
  EXPECT_FALSE(test::FileExists(desktop_ + "/../escape_log.txt"));
}

TEST_F(FatalMessageTest, WithoutADesktopOnlyStandardErrorRemains) {
  unsetenv("XDG_DESKTOP_DIR");
  const char* home = std::getenv("HOME");
  const std::string savedHome = home ? home : "";
  unsetenv("HOME");
  app.SetFatalMessage("Brindlehost", "text");
  EXPECT_EQ(Emit(Application::kFatalLogFile), "text\n");
  EXPECT_FALSE(AppendFatalLog("Brindlehost", "text"));
  setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace bh
