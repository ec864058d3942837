// The program itself crashing on purpose: "-crashtest" leaves a report on the
// desktop and starts the program again with "-e", which names the report.
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/core/ChildProcess.h"

namespace bh {
namespace {

std::string Program() {
  const char* binaryDir = std::getenv("BH_BINARY_DIR");
  const std::string program = std::string(binaryDir ? binaryDir : "") + "/brindlehost";
  return binaryDir && access(program.c_str(), X_OK) == 0 ? program : std::string();
}

// A home of its own, with no desktop folder yet.
std::vector<std::string> FreshHome(std::string& desktop) {
  const std::string home = test::MakeTempFolder("home");
  desktop = home + "/Desktop";
  return {"HOME=" + home, "XDG_DESKTOP_DIR=" + desktop};
}

TEST(CrashStartup, TheCrashTestWritesAReportAndTheRestartNamesIt) {
  const std::string program = Program();
  if (program.empty()) GTEST_SKIP() << "the program is not built";
  std::string desktop;
  const test::ChildResult run = test::RunChild({program, "-headless", "-crashtest"}, FreshHome(desktop));
  EXPECT_TRUE(run.Exited(255)) << run.Describe();
  const std::string path = desktop + "/Brindlehost_crash_report.dat";
  const std::string report = test::ReadFile(path);
  EXPECT_EQ(report.compare(0, 6, "BHDUMP"), 0);
  EXPECT_NE(report.find(std::string(8, '\xFF') + "hdr: 125 Brindlehost_1.25\nbld: L64\n"), std::string::npos);
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // The restarted instance's words come through the same pipe.
  EXPECT_NE(run.output.find("Crash report: " + path + "\n"), std::string::npos) << run.output;
}

TEST(CrashStartup, ReportModeWithoutAReportEndsAtOnce) {
  const std::string program = Program();
  if (program.empty()) GTEST_SKIP() << "the program is not built";
  std::string desktop;
  const test::ChildResult run = test::RunChild({program, "-headless", "-e"}, FreshHome(desktop));
  EXPECT_TRUE(run.Exited(0)) << run.Describe();
  EXPECT_EQ(run.output, "");
}

}  // namespace
}  // namespace bh
