// The version list's POST and the purge through the real server and curl:
// what changes in the page folder, what a wrong key or missing right
// leaves alone, and that commands on one page wait for each other.
#include "files/whole/FileReadCache.h"
#include "tests/web/pages/HistoryFixture.h"
#include "web/render/templates/KeyedLock.h"

namespace bh::test {
namespace {

class HistoryCommandTest : public HistoryTest {
 protected:
  void SetUp() override {
    HistoryTest::SetUp();
    if (IsSkipped()) return;
    Templates({{"purge.html", "{{form_key}}|{{window_title}}/{{body_title}}/{{index_title}}|{{is_page}}"},
               {"message.html", "message:{{error}}"}});
  }
  // Versions 1 to 8 with the current one given.
  void EightVersions(const std::string& page, uint32_t current, const std::string& settings = "needmod:1\nz:last") {
    std::map<uint32_t, std::string> versions;
    for (uint32_t n = 1; n <= 8; ++n) versions[n] = VersionText("ann", "text " + std::to_string(n));
    Page(page, current, settings, versions);
  }
  std::string Versions(const std::string& page) {
    std::string out;
    for (uint32_t n = 0; n <= 9; ++n) {
      if (PageHas(page, std::to_string(n) + ".txt")) out += std::to_string(n);
    }
    return out;
  }
  std::string ChangeLog() { return folder.Read(std::string(kHost) + "/0_site/logs/changes.txt"); }
};

TEST_F(HistoryCommandTest, MakeCurrentRemoveAndTheSettingsRewritten) {
  const std::string id = NewSession();
  EightVersions("/p", 7);
  const Fetched got = Post("/p?history", id,
                           {{"cmd_current", "5"}, {"cmd_remove_5", "x"}, {"cmd_remove_7", "x"}, {"cmd_remove_12", "x"},
                            {"cmd_remove_03", "x"}});
  EXPECT_EQ(got.status, 302);
  EXPECT_EQ(got.Header("location"), "/p?history");
  EXPECT_EQ(got.body, "302 found\r\n");
  EXPECT_EQ(PageText("/p", "current.txt"), "5");
  EXPECT_EQ(Versions("/p"), "124568");  // 5 became current and stays; 3 and 7 went
  EXPECT_EQ(PageText("/p", "settings.txt"), "z:last\n\n");
  const std::string log = ChangeLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("\tpage\tchange\t"), std::string::npos) << log;
}

TEST_F(HistoryCommandTest, NothingChangesWithoutTheKeyOrTheRights) {
  const std::string id = NewSession();
  EightVersions("/p", 7);
  const std::string other = NewSession();
  std::string offByOne = FormKey(id);
  offByOne[10] = offByOne[10] == 'a' ? 'b' : 'a';
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> fields;
  } cases[] = {
      {"no key", {{"cmd_current", "1"}, {"cmd_remove_2", "x"}}},
      {"another session's key", {{"form_key", FormKey(other)}, {"cmd_current", "1"}, {"cmd_remove_2", "x"}}},
      {"a key one letter off", {{"form_key", offByOne}, {"cmd_remove_2", "x"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Post("/p?history", id, c.fields, false).status, 302) << c.what;
  }
  protection = "closed";
  EXPECT_EQ(Post("/p?history", id, {{"cmd_current", "1"}, {"cmd_remove_2", "x"}}).status, 302);
  EXPECT_EQ(Versions("/p"), "12345678");
  EXPECT_EQ(PageText("/p", "current.txt"), "7");
  EXPECT_EQ(PageText("/p", "settings.txt"), "needmod:1\nz:last\n");
  // Without the right to change versions the settings are written back
  // as they were, "needmod" included.
  protection = "strict";
  EXPECT_EQ(Post("/p?history", id, {{"cmd_current", "1"}, {"cmd_remove_2", "x"}}).status, 302);
  EXPECT_EQ(Versions("/p"), "12345678");
  EXPECT_EQ(PageText("/p", "settings.txt"), "needmod:1\nz:last\n\n");
}

TEST_F(HistoryCommandTest, RemovedVersionsLeaveTheReadCache) {
  SetFileReadCaching(true);
  const std::string id = NewSession();
  EightVersions("/p", 8);
  Templates({{"versions.html", "<!--list_start versions-->{{version}}<!--list_end versions-->"},
             {"diff.html", "{{html!output}}"}});
  EXPECT_EQ(Fetch("/p?history").body, "87654321");
  EXPECT_EQ(Fetch("/p?diff&old=3").status, 200);
  Post("/p?history", id, {{"cmd_remove_3", "x"}});
  EXPECT_EQ(Fetch("/p?history").body, "8765421");
  EXPECT_EQ(Fetch("/p?diff&old=3").status, 500);
  // The purge's removals and its renumbering as well.
  EightVersions("/r", 5);
  EXPECT_EQ(Fetch("/r?diff&old=1").status, 200);
  EXPECT_EQ(Fetch("/r?diff&old=2").status, 200);
  Post("/r?purge", id, {{"cb_purge_older", "on"}});
  EXPECT_EQ(Fetch("/r?diff").body, "<code>text 5</code>");
  EXPECT_EQ(Fetch("/r?diff&old=2").status, 500);
  SetFileReadCaching(false);
}

TEST_F(HistoryCommandTest, CommandsOnOnePageWaitForTheLockHolder) {
  const std::string id = NewSession();
  EightVersions("/p", 8);
  std::vector<std::string> folderPath = folder.Path({kHost, "p", "0_page"});
  bool granted = false;
  KeyedLockRelease release = AcquireKeyedLock(Value(StringList(folderPath)), [&] { granted = true; });
  ASSERT_TRUE(LoopUntil([&] { return granted; }));
  std::string command = "/usr/bin/curl -s --noproxy '*' -m 15 -o /dev/null -H 'Cookie: sid=" + id +
                        "' -F 'form_key=" + FormKey(id) + "' -F 'cmd_remove_1=x' '" + base + "/p?history'";
  bool finished = false;
  std::thread client([&] {
    if (FILE* p = popen(command.c_str(), "r")) pclose(p);
    PostToMainThread([&] { finished = true; });
  });
  // The POST has come in and waits for the lock: nothing is removed.
  const Value key{StringList(folderPath)};
  ASSERT_TRUE(LoopUntil([&] { return KeyedLockQueueLength(key) == 2; }));
  EXPECT_TRUE(PageHas("/p", "1.txt"));
  EXPECT_FALSE(finished);
  release();
  EXPECT_TRUE(LoopUntil([&] { return finished; }));
  client.join();
  EXPECT_FALSE(PageHas("/p", "1.txt"));
}

TEST_F(HistoryCommandTest, PurgeFormAndItsRefusals) {
  const std::string id = NewSession();
  EightVersions("/p", 5, "title:^Intro");
  const Fetched form = Fetch("/p?purge", id);
  EXPECT_EQ(form.status, 200);
  EXPECT_EQ(form.body, FormKey(id) + "|Intro//Intro|1");
  protection = "changers";  // history in full but no removal
  EXPECT_EQ(Fetch("/p?purge", id).body, "message:Insufficient permission to purge page history");
  protection = "open";
  Page("/nocurrent", 0, "", {{1, VersionText("ann", "x")}});
  EXPECT_EQ(Fetch("/nocurrent?purge", id).status, 500);
  folder.MakeFolder(std::string(kHost) + "/nosettings/0_page");
  const Fetched missing = Fetch("/nosettings?purge", id);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "message:This page does not exist");
}

TEST_F(HistoryCommandTest, PurgeOlderRenumbersNewerRenamesNothing) {
  const std::string id = NewSession();
  EightVersions("/older", 5);
  const Fetched older = Post("/older?purge", id, {{"cb_purge_older", "on"}});
  EXPECT_EQ(older.status, 302);
  EXPECT_EQ(older.Header("location"), "/older/?history");
  EXPECT_EQ(Versions("/older"), "1678");
  EXPECT_EQ(PageText("/older", "1.txt"), VersionText("ann", "text 5"));
  EXPECT_EQ(PageText("/older", "current.txt"), "1");
  EXPECT_EQ(PageText("/older", "settings.txt"), "z:last\n\n");

  EightVersions("/newer", 5);
  Post("/newer?purge", id, {{"cb_purge_newer", "on"}});
  EXPECT_EQ(Versions("/newer"), "12345");
  EXPECT_EQ(PageText("/newer", "current.txt"), "5");
  EXPECT_EQ(PageText("/newer", "1.txt"), VersionText("ann", "text 1"));

  EightVersions("/both", 5);
  Post("/both?purge", id, {{"cb_purge_older", "on"}, {"cb_purge_newer", "on"}});
  EXPECT_EQ(Versions("/both"), "1");
  EXPECT_EQ(PageText("/both", "1.txt"), VersionText("ann", "text 5"));

  // Names that only look like versions stay.
  EightVersions("/odd", 5);
  for (const char* name : {"007.txt", "5.TXT", "5.txt.bak", "0.txt"}) folder.Write(PageDir("/odd") + name, "x");
  Post("/odd?purge", id, {{"cb_purge_older", "on"}, {"cb_purge_newer", "on"}});
  for (const char* name : {"007.txt", "5.TXT", "5.txt.bak", "0.txt"}) EXPECT_TRUE(PageHas("/odd", name)) << name;
}

TEST_F(HistoryCommandTest, PurgeWithoutAUsableCurrentVersionRemovesNothing) {
  const std::string id = NewSession();
  struct Case {
    const char* page;
    const char* current;  // nullptr: no "current.txt"
  } cases[] = {{"/none", nullptr}, {"/letters", "5a"}, {"/gone", " 9\n"}};
  for (const Case& c : cases) {
    EightVersions(c.page, 0);
    if (c.current) folder.Write(PageDir(c.page) + "current.txt", c.current);
    EXPECT_EQ(Post(std::string(c.page) + "?purge", id, {{"cb_purge_older", "on"}, {"cb_purge_newer", "on"}}).status,
              302);
    EXPECT_EQ(Versions(c.page), "12345678") << c.page;
    EXPECT_EQ(PageText(c.page, "settings.txt"), "z:last\n\n") << c.page;
  }
  // A forged form changes nothing at all.
  EightVersions("/forged", 5);
  Post("/forged?purge", id, {{"form_key", FormKey(NewSession())}, {"cb_purge_older", "on"}}, false);
  EXPECT_EQ(Versions("/forged"), "12345678");
  EXPECT_EQ(PageText("/forged", "current.txt"), "5");
}

}  // namespace
}  // namespace bh::test
