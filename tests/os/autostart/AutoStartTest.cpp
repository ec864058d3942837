#include "os/autostart/AutoStart.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/registry/AppIdentity.h"
#include "tests/core/ChildProcess.h"

namespace bh {
namespace {

TEST(AutoStart, ArgumentsAreQuotedForTheExecKey) {
  const struct {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"/opt/bh/brindlehost", "/opt/bh/brindlehost"},
      {"-d30", "-d30"},
      {"/srv/my sites", "\"/srv/my sites\""},
      {"a\"b$c`d\\e", "\"a\\\"b\\$c\\`d\\\\e\""},
      {"100%", "100%%"},
      {"", "\"\""},
      {"two\nlines", "\"twolines\""},  // a line break would start another key
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteDesktopArgument(c.argument), c.quoted) << c.argument;
  // The key's value escapes each backslash once more.
  EXPECT_NE(AutoStartEntryText({"/bin/x", "a\\b"}).find("\nExec=/bin/x \"a\\\\\\\\b\"\n"), std::string::npos);
}

TEST(AutoStart, TheEntryIsWrittenAndRemoved) {
  const std::string home = test::MakeTempFolder("autostart");
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  const std::string path = AutoStartEntryPath();
  EXPECT_EQ(path, home + "/autostart/" + GetAppName() + ".desktop");
  ASSERT_TRUE(RegisterAutoStart("-starthiddenintray -d30", {"srv", "my config"}));
  const std::string text = test::ReadFile(path);
  EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u) << text;
  EXPECT_NE(text.find(" -c \"/srv/my config\" -starthiddenintray -d30\n"), std::string::npos) << text;
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_TRUE(RemoveAutoStart());
  EXPECT_FALSE(test::FileExists(path));
  EXPECT_TRUE(RemoveAutoStart()) << "nothing left to remove is success";
}

}  // namespace
}  // namespace bh
