// The version list through the real server and curl: which files are
// versions and in what order, who sees which version and address, paging,
// the page variables, and the replies that refuse.
#include <unistd.h>

#include "net/address/PackedAddress.h"
#include "tests/web/pages/HistoryFixture.h"

namespace bh::test {
namespace {

constexpr const char* kVersionsTemplate =
    "{{current_version}}|<!--list_start versions-->{{version}}c{{current}}o{{older}}n{{newer}}/{{ip}}/{{time}}/"
    "{{comment}}/{{user:name}};<!--list_end versions-->|{{page}}/{{pagecount}}|{{allow_purge}}{{allow_version_change}}"
    "{{allow_version_delete}}{{show_full_versions}}{{needmod}}|{{window_title}}/{{body_title}}/{{index_title}}";

class PageHistoryTest : public HistoryTest {
 protected:
  void SetUp() override {
    HistoryTest::SetUp();
    if (IsSkipped()) return;
    Templates({{"versions.html", kVersionsTemplate}, {"message.html", "message:{{error}}"}});
  }
  void SetVersionsPerPage(const std::string& value) {
    PropertyMap layout;
    layout.SetByName("versions_per_page", Value(value));
    CastTo<IProp>(site.Get())->Set(Value(front::kLayoutSettings), Value(std::move(layout)));
  }
  // The rows part of the rendered template.
  static std::string Rows(const Fetched& got) {
    const size_t first = got.body.find('|');
    return got.body.substr(first + 1, got.body.find('|', first + 1) - first - 1);
  }
};

TEST_F(PageHistoryTest, VersionsInNumericOrderWithMarksAddressesAndCutComments) {
  folder.Write(std::string(kHost) + "/0_site/users/bob.txt", "name:bob\nlevel:40\n");
  Page("/p", 2, "title:^Intro\nneedmod:0",
       {{1, VersionText("bob", "one", "ip:192.168.1.20\ntime:77\ncomment:" + std::string(600, 'c') + "\n")},
        {2, VersionText("ann", "two")},
        {10, VersionText("ann", "ten", "time:x\n")}});
  for (const char* other : {"010.txt", "5.TXT", ".txt", "notes.txt", "highest.txt"}) {
    folder.Write(PageDir("/p") + other, "user:ann\n\nnot a version");
  }
  const Fetched got = Fetch("/p?history");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "2|10con1//0//;2c1on//0//;1co1n/192.168.1.20/77/" + std::string(512, 'c') +
                          "/bob;|/|11111|Intro//Intro");
  EXPECT_FALSE(CookieId(got).empty());
}

TEST_F(PageHistoryTest, GuestsSeeTheCurrentVersionTheirOwnAndMaskedAddresses) {
  protection = "strict";
  const std::string id = NewSession();
  Page("/p", 2, "",
       {{1, VersionText("", "mine", "sid:" + id + "\nip:192.168.1.20\n")},
        {2, VersionText("ann", "current", "ip:2001:db8::1\n")},
        {3, VersionText("bob", "not mine")},
        {4, VersionText("", "other session", "sid:" + Base32Encode(std::string(16, 'x')) + "\n")}});
  const Fetched got = Fetch("/p?history", id);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(Rows(got), "2c1on/" + MaskedAddressToString(ParseAddress("2001:db8::1", 0)) +
                           "/0//;1co1n/192.168.?.?/0//Guest;");
  EXPECT_NE(got.body.find("||"), std::string::npos);  // neither purge nor change rights
  // A logged-in user sees the versions with exactly his name.
  const std::string ann = LoggedIn("ann", 30);
  Page("/q", 0, "", {{1, VersionText("ann", "a")}, {2, VersionText("Ann", "b")}});
  EXPECT_EQ(Rows(Fetch("/q?history", ann)), "1con/" + MaskedAddressToString(ParseAddress("", 0)) + "/0//ann;");
}

TEST_F(PageHistoryTest, PagingClampsAndTheSettingIsBounded) {
  std::map<uint32_t, std::string> versions;
  for (uint32_t n = 1; n <= 7; ++n) versions[n] = VersionText("ann", "v");
  Page("/p", 0, "", versions);
  auto numbers = [this](const std::string& query) {
    std::string out;
    const Fetched got = Fetch("/p?history" + query);
    for (char c : Rows(got)) {
      if (c >= '0' && c <= '9') out += c;
      if (c == ';') out += ',';
    }
    const size_t at = got.body.find('|', got.body.find('|') + 1);
    return out + got.body.substr(at, got.body.find('|', at + 1) - at);
  };
  SetVersionsPerPage("2");  // raised to 3
  EXPECT_EQ(numbers(""), "70,60,50,|1/3");
  EXPECT_EQ(numbers("&p=2"), "40,30,20,|2/3");
  EXPECT_EQ(numbers("&p=99"), "10,|3/3");
  EXPECT_EQ(numbers("&p=abc"), "70,60,50,|1/3");
  SetVersionsPerPage("x");  // 25: one page, no paging variables
  EXPECT_EQ(numbers("&p=3"), "70,60,50,40,30,20,10,|/");
}

TEST_F(PageHistoryTest, RefusalsMissingFoldersAndVersionsGoneSinceTheListing) {
  Page("/p", 1, "", {{1, VersionText("ann", "one")}, {2, VersionText("ann", "two")}});
  // Listed but gone when read: a link to nothing.
  ASSERT_EQ(symlink("/nonexistent/version", folder.Text(PageDir("/p") + "3.txt").c_str()), 0);
  const Fetched listed = Fetch("/p?history");
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(Rows(listed), "2con1//0//;1c1on//0//;");
  protection = "closed";
  const Fetched closed = Fetch("/p?history");
  EXPECT_EQ(closed.status, 403);
  EXPECT_EQ(closed.body, "message:Insufficient permission to view this page");
  protection = "strict";
  Page("/a/1_Disabled_old", 1, "", {{1, VersionText("ann", "x")}});
  const Fetched disabled = Fetch("/a/1_Disabled_old?history");
  EXPECT_EQ(disabled.status, 404);
  EXPECT_EQ(disabled.body, "message:This page does not exist");
  protection = "open";
  EXPECT_EQ(Fetch("/a/1_Disabled_old?history").status, 200);
  const Fetched missing = Fetch("/no%20page?history");
  EXPECT_EQ(missing.status, 302);
  EXPECT_EQ(missing.Header("location"), "/no%20page?create");
}

}  // namespace
}  // namespace bh::test
