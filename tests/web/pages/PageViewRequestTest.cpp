// Page views through the real server and curl: the path table, versions
// and their rights, the statuses of missing and refused pages, the
// template's variables and the session around the reply.
#include "tests/web/pages/PageViewFixture.h"

namespace bh::test {
namespace {

// The page comes in through its raw request target, so that it is decoded
// exactly once; the title is asked for in the window area.
constexpr const char* kViewTemplate =
    "<!--set window_title_output_prop=wt--><!--denied_content /denied-->"
    "[<!--page_content {{this_wholepath}}-->]"
    "{{wt}}|{{pageid}}|{{is_current}}|{{allow_edit}}|{{allow_view}}|{{content_denied}}|{{session:user:name}}"
    "|{{session:user:joinip}}";

std::string Version(const std::string& user, const std::string& content, const std::string& more = "") {
  return "user:" + user + "\n" + more + "\n" + content;
}

class PageViewRequestTest : public PageViewTest {
 protected:
  void SetUp() override {
    PageViewTest::SetUp();
    if (access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl is not installed";
    Templates({{"view.html", kViewTemplate}});
    Page("/", 1, "title:Root", {{1, Version("ann", "root page")}});
    Page("/denied", 1, "", {{1, Version("ann", "you may not")}});
    Page("/a", 2, "title:^Hidden in body", {{1, Version("bob", "first")}, {2, Version("ann", "second")}});
    Page("/members", 1, "", {{1, Version("ann", "secret")}});
    folder.Write(std::string(kHost) + "/members/0_protection.txt", "members");
  }
};

TEST_F(PageViewRequestTest, PathTable) {
  Page("/nocurrent", 0, "", {{1, Version("ann", "draft")}});
  std::string deep;
  for (int i = 0; i < 31; ++i) deep += "/x";
  struct Case {
    std::string target;
    uint32_t status;
    std::string location;
  } cases[] = {
      {"/", 200, ""},
      {"/a/", 301, "/a"},
      {"/a/?x=1", 301, "/a?x=1"},
      {"/0_page/x", 400, ""},
      {"/a/0_site", 400, ""},
      {"/a/0_site/", 400, ""},  // invalid beats the trailing slash
      {"/a:b", 400, ""},
      {deep, 400, ""},
      {"/0/a_0", 302, "/0/a_0?history"},  // usable names, no page there
      {"/nocurrent", 302, "/nocurrent?history"},
      {"/nocurrent?v=1", 403, ""},  // an older version than none, by somebody else
  };
  for (const Case& c : cases) {
    const Fetched got = Fetch(c.target);
    EXPECT_EQ(got.status, c.status) << c.target;
    EXPECT_EQ(got.Header("location"), c.location) << c.target;
  }
  EXPECT_GT(views.CurrentSecondBytes() + views.NextSecondBytes(), 0u);
}

TEST_F(PageViewRequestTest, PageRendersThroughTheTemplateWithTheSessionCookie) {
  const Fetched got = Fetch("/a");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "[second]Hidden in body|/a|1||1|||");
  EXPECT_EQ(CookieId(got).size(), 26u);
  EXPECT_NE(got.Header("set-cookie").find("HttpOnly"), std::string::npos);
  // Two requests of one session see one form key.
  Templates({{"view.html", "<!--page_content {{this_wholepath}}-->{{form_key}}"}});
  const Fetched again = Fetch("/a", CookieId(got));
  const Fetched same = Fetch("/a", CookieId(got));
  EXPECT_EQ(again.body.size(), 6u + 52u);
  EXPECT_EQ(again.body, same.body);
}

TEST_F(PageViewRequestTest, VersionsAndTheirRights) {
  // The current version asked for by number is not old; an older one by
  // somebody else needs more than a guest has.
  EXPECT_EQ(Fetch("/a?v=2").body, "[second]Hidden in body|/a|1||1|||");
  const Fetched older = Fetch("/a?v=1");
  EXPECT_EQ(older.status, 403);
  EXPECT_EQ(older.body, "[you may not]|/a||||1||");
  // The visitor's own session saved it: shown.
  const std::string id = CookieId(older);
  Page("/mine", 2, "", {{1, Version("", "my draft", "sid:" + id + "\n")}, {2, Version("bob", "later")}});
  const Fetched mine = Fetch("/mine?v=1", id);
  EXPECT_EQ(mine.status, 200);
  EXPECT_EQ(mine.body, "[my draft]|/mine|0||1|||");
}

TEST_F(PageViewRequestTest, MissingAndRefusedPagesSaySoInTheStatus) {
  Page("/noversion", 7, "", {{1, Version("ann", "x")}});
  struct Case {
    const char* target;
    uint32_t status;
    const char* body;
  } cases[] = {
      {"/members", 403, "[you may not]|/members||||1||"},
      {"/noversion", 404, "[]|/noversion||||||"},
      {"/a?v=9", 404, "[]|/a||||||"},
      {"/gone?v=1", 404, "[]|/gone||||||"},
  };
  for (const Case& c : cases) {
    const Fetched got = Fetch(c.target);
    EXPECT_EQ(got.status, c.status) << c.target;
    EXPECT_EQ(got.body, c.body) << c.target;
  }
}

TEST_F(PageViewRequestTest, NamesWithPercentEscapesAreDecodedOnce) {
  Page("/a%41", 1, "", {{1, Version("ann", "percent")}});
  Page("/aA", 1, "", {{1, Version("ann", "letter")}});
  const Fetched got = Fetch("/a%2541");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "[percent]|/a%41|1||1|||");
}

TEST_F(PageViewRequestTest, LoggedInVisitorAndTheSessionStoredAfterTheReply) {
  folder.Write(std::string(kHost) + "/0_site/users/ann.txt",
               "name:ann\nlevel:40\npassword:$2a$10$hash\njoinip:192.0.2.7\n");
  Page("/tagged", 1, "", {{1, Version("bob", "tagged page", "tags:a, b\n")}});
  const std::string id = CookieId(Fetch("/"));
  ASSERT_FALSE(id.empty());
  folder.MakeFolder(std::string(kHost) + "/0_site/sessions");
  folder.Write(std::string(kHost) + "/0_site/sessions/" + id + ".txt", "username:ann\n\n");
  const Fetched got = Fetch("/tagged", id);
  EXPECT_EQ(got.status, 200);
  // The user's record reaches the template without its private fields.
  EXPECT_EQ(got.body, "[tagged page]|/tagged|1|1|1||ann|");
  auto* session = static_cast<SessionTags*>(CastTo<IPageHandler>(SessionOf(id)));
  ASSERT_NE(session, nullptr);
  const PropertyMap user = session->Get(Value(HashName("user"))).GetMap();
  EXPECT_EQ(user.GetByName("name"), Value("ann"));
  EXPECT_TRUE(user.GetByName("password").IsEmpty());
  EXPECT_TRUE(user.GetByName("joinip").IsEmpty());
  // The visit was noted and the session stored after the reply.
  ASSERT_EQ(session->TagHistory().size(), 1u);
  EXPECT_EQ(session->TagHistory()[0].GetList()[1], Value("a, b"));
  EXPECT_TRUE(session->Get(Value(kSessionNeedSave)).IsEmpty());
  const std::string record = std::string(kHost) + "/0_site/sessions/" + id + ".txt";
  EXPECT_EQ(folder.Read(record), "username:ann\n\n");
  // A record whose user has gone is removed at the next load.
  std::remove(folder.Text(std::string(kHost) + "/0_site/users/ann.txt").c_str());
  EXPECT_EQ(Fetch("/", id).status, 200);
  EXPECT_FALSE(folder.Exists(record));
}

}  // namespace
}  // namespace bh::test
