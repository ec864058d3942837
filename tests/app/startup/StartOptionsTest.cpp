#include "app/startup/StartOptions.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

const ComponentPath kWorking{"home", "me", "srv"};
const ComponentPath kExecutable{"opt", "bh"};

TEST(StartOptions, ConfigurationFolderTable) {
  const struct {
    std::vector<std::string> arguments;
    ComponentPath folder;
    bool debug;
  } cases[] = {
      {{}, {"opt", "bh", "config"}, false},
      {{"-c"}, {"opt", "bh", "config"}, false},                      // last argument: default
      {{"-c", "-d"}, {"opt", "bh", "config"}, true},                 // "-c" passed over, "-d" read
      {{"-c", "site"}, {"home", "me", "srv", "site"}, false},        // relative to the working folder
      {{"-c", "a/b/"}, {"home", "me", "srv", "a", "b"}, false},
      {{"-c", "/etc/bh"}, {"etc", "bh"}, false},                     // absolute
      {{"-c", "/a", "-c", "/b"}, {"b"}, false},                      // the later one wins
      {{"-c", ""}, {"opt", "bh", "config"}, false},                  // empty folder: default
      {{"-c", "../other/./x"}, {"home", "me", "other", "x"}, false}, // climbing is lexical
      {{"-c", "/../../x"}, {"x"}, false},                            // never above the root
      {{"plain", "-s", "-d"}, {"opt", "bh", "config"}, true},
  };
  for (const auto& c : cases) {
    const ConfigOptions options = ReadStartOptions(c.arguments, kWorking, kExecutable);
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    EXPECT_EQ(options.configFolder, c.folder) << shown;
    EXPECT_EQ(options.debug, c.debug) << shown;
    EXPECT_EQ(options.error, "") << shown;
  }
}

TEST(StartOptions, UnknownOptionsAreNamedAndHelpIsRecognised) {
  EXPECT_EQ(ReadStartOptions({"-x", "-y"}, kWorking, kExecutable).error, "unknown option -x");
  EXPECT_EQ(ReadStartOptions({"-dx"}, kWorking, kExecutable).error, "unknown option -dx");
  // Every option of the program is known, in any step.
  EXPECT_EQ(ReadStartOptions({"-s", "-e", "-d15", "-closenow", "-starthiddenintray", "-startminimized", "-headless"},
                             kWorking, kExecutable)
                .error,
            "");
  EXPECT_TRUE(ReadStartOptions({"--help"}, kWorking, kExecutable).help);
  EXPECT_TRUE(ReadStartOptions({"-h"}, kWorking, kExecutable).help);
  EXPECT_NE(StartOptionsUsage().find("-c FOLDER"), std::string::npos);
}

TEST(StartOptions, LockingStepOptions) {
  EXPECT_EQ(ReadLockingOptions({"-d"}).delaySeconds, 0u);
  EXPECT_EQ(ReadLockingOptions({"-d0"}).delaySeconds, 0u);
  EXPECT_EQ(ReadLockingOptions({"-d15"}).delaySeconds, 15u);
  EXPECT_EQ(ReadLockingOptions({"-d1x"}).delaySeconds, 0u);
  EXPECT_EQ(ReadLockingOptions({"-d4294967296"}).delaySeconds, 0u);
  EXPECT_EQ(ReadLockingOptions({"-d4294967295"}).delaySeconds, 4294967295u);
  const LockingOptions both = ReadLockingOptions({"-starthiddenintray", "-startminimized", "-d3"});
  EXPECT_TRUE(both.startHidden);
  EXPECT_TRUE(both.startMinimized);
  EXPECT_FALSE(both.closeNow);
  EXPECT_TRUE(ReadLockingOptions({"x", "-closenow"}).closeNow);
}

}  // namespace
}  // namespace bh
