// Change-log lines appended below a fixture site folder.
#include <gtest/gtest.h>

#include "base/text/TextCutting.h"
#include "core/object/ObjectTree.h"
#include "core/registry/GenericObjects.h"
#include "files/whole/FileReadCache.h"
#include "tests/files/dirs/ProcessLoop.h"
#include "tests/files/system/TempFolder.h"
#include "web/site/ChangeLog.h"

namespace bh {
namespace {

TEST(ChangeLogTest, LineFields) {
  const std::string line = FormatChangeLogLine(1700000000, "page", "create", "a\tb\r", "session-id", "192.0.2.1",
                                               "/x/y", "/", 0);
  const std::vector<std::string> fields = SplitString(line, '\t');
  ASSERT_EQ(fields.size(), 10u) << line;
  EXPECT_EQ(fields[0], "1700000000");
  EXPECT_EQ(fields[3], "a    b_");
  EXPECT_EQ(fields[4].size(), 16u);
  EXPECT_EQ(line.find("session-id"), std::string::npos) << "the session id is not in the log";
  EXPECT_EQ(fields[4], SplitString(FormatChangeLogLine(1, "", "", "", "session-id", "", "", "", 0), '\t')[4])
      << "the same session gives the same tag";
  EXPECT_EQ(fields[7], "/");
  EXPECT_EQ(fields[9], "\n");
}

class ChangeLogSiteTest : public test::ProcessLoopTest {};

TEST_F(ChangeLogSiteTest, AppendsInOrder) {
  SetFileReadCaching(false);
  test::TempFolder folder;
  InterfacePtr<IObj> site = ContainerObject::Create(
      MakePropertyMap(Value(HashName("path")), Value(StringList(folder.Path()))), ConstructionStack());
  InterfacePtr<IObj> store = ContainerObject::Create(PropertyMap(), ConstructionStack{site});
  InterfacePtr<IObj> visitor = ContainerObject::Create(
      MakePropertyMap(Value(HashName("username")), Value("alice"), Value(HashName("ip")), Value("192.0.2.1")),
      ConstructionStack{store});
  int done = 0;
  auto first = LogSiteChange("page", "create", {"a", "b"}, {}, 0, visitor.Get(), [&] { ++done; });
  auto second = LogSiteChange("file", "delete", {"c"}, {"d"}, 42, visitor.Get(), [&] {
    ++done;
    Quit();
  });
  RunLoop();
  EXPECT_EQ(done, 2);
  const std::string log = folder.Read("0_site/logs/changes.txt");
  const std::vector<std::string> lines = SplitString(log, '\n');
  ASSERT_EQ(lines.size(), 3u) << log;
  EXPECT_NE(lines[0].find("\tpage\tcreate\talice\t\t192.0.2.1\t/a/b\t/\t0\t"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\tfile\tdelete\talice\t\t192.0.2.1\t/c\t/d\t42\t"), std::string::npos) << lines[1];
  DestroyObject(site.Get());
}

TEST_F(ChangeLogSiteTest, CancelledAppendsAreNotWrittenAndDoNotHoldUpTheOthers) {
  SetFileReadCaching(false);
  test::TempFolder folder;
  InterfacePtr<IObj> site = ContainerObject::Create(
      MakePropertyMap(Value(HashName("path")), Value(StringList(folder.Path()))), ConstructionStack());
  InterfacePtr<IObj> store = ContainerObject::Create(PropertyMap(), ConstructionStack{site});
  InterfacePtr<IObj> visitor =
      ContainerObject::Create(MakePropertyMap(Value(HashName("username")), Value("bob")), ConstructionStack{store});
  std::vector<std::string> done;
  auto Append = [&](const char* action, bool last = false) {
    return LogSiteChange("page", action, {}, {}, 0, visitor.Get(), [&done, action, last] {
      done.push_back(action);
      if (last) Quit();
    });
  };
  auto writing = Append("writing");
  auto waiting = Append("waiting");
  auto kept = Append("kept", true);
  waiting();
  writing();
  writing();  // a second cancel changes nothing
  RunLoop();
  EXPECT_EQ(done, std::vector<std::string>{"kept"});
  const std::string log = folder.Read("0_site/logs/changes.txt");
  EXPECT_EQ(log.find("\twaiting\t"), std::string::npos) << log;
  EXPECT_NE(log.find("\tkept\t"), std::string::npos) << log;
  kept();  // after its completion: harmless

  // A cancel after the append has completed leaves later appends alone.
  done.clear();
  auto later = Append("later", true);
  RunLoop();
  EXPECT_EQ(done, std::vector<std::string>{"later"});
  DestroyObject(site.Get());
}

}  // namespace
}  // namespace bh
