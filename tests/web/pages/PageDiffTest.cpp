// The difference page through the real server and curl: the HTML of the
// comparison, the two versions' entries, the refusals, and the cap on
// comparisons under way.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "net/address/PackedAddress.h"
#include "tests/web/pages/HistoryFixture.h"
#include "web/pages/PageEngine.h"

namespace bh::test {
namespace {

class PageDiffTest : public HistoryTest {
 protected:
  void SetUp() override {
    HistoryTest::SetUp();
    if (IsSkipped()) return;
    Templates({{"diff.html", "{{html!output}}"}, {"message.html", "message:{{error}}"}});
  }
};

TEST_F(PageDiffTest, EqualTextsAreEscapedJoinedAndKeepTheirSpaces) {
  Page("/p", 1, "", {{1, VersionText("ann", "<b>&'x'\"\n  a   b\tc\x03\x7f")}});
  const Fetched got = Fetch("/p?diff");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body,
            "<code>&lt;b&gt;&amp;&#39;x&#39;&quot;\n<br/>\n &#8197;a &#8197; b c_\x7f</code>");
}

TEST_F(PageDiffTest, ChangesAreColouredSpansAndTheEntriesDescribeBothVersions) {
  Templates({{"diff.html",
              "<!--list_start versions-->{{version}}{{current}}{{new}}{{old}}/{{comment}}/{{time}}/{{ip}};"
              "<!--list_end versions-->{{allow_edit}}{{allow_view}}{{allow_history}}|{{html!output}}"}});
  Page("/p", 2, "",
       {{1, VersionText("ann", "alpha beta gamma delta\nsame", "time:5\nip:10.1.2.3\ncomment:first\n")},
        {2, VersionText("ann", "alpha beta GAMMA delta\nsame", "time:9\n")}});
  PropertyMap layout;
  layout.SetByName("color_remove_text", Value(std::string("maroon")));
  layout.SetByName("color_insert_background", Value(std::string("#dfd")));
  CastTo<IProp>(site.Get())->Set(Value(front::kLayoutSettings), Value(std::move(layout)));
  const Fetched got = Fetch("/p?diff&old=1");
  EXPECT_EQ(got.status, 200);
  const std::string remove = "<span class=\"del\" style=\"color:maroon;\">";
  const std::string insert = "<span class=\"ins\" style=\"background-color:#dfd;\">";
  const size_t bar = got.body.find('|');
  EXPECT_EQ(got.body.substr(0, bar), "211//9/;11/first/5/10.1.2.3;111");
  EXPECT_EQ(got.body.substr(bar + 1), "<code>" + remove + "alpha beta gamma delta</span>\n<br/>\n" + insert +
                                          "alpha beta GAMMA delta</span>\n<br/>\nsame</code>");
  // Markers in a page's own text never open a span.
  Page("/m", 2, "", {{1, VersionText("ann", "a\x02 b")}, {2, VersionText("ann", "a\x04 b")}});
  const std::string marked = Fetch("/m?diff&old=1&new=2").body;
  EXPECT_EQ(marked.find("{{"), std::string::npos);
  EXPECT_EQ(marked.find_first_of("\x02\x03\x04\x05"), std::string::npos) << marked;
}

// Two 6 MB versions that differ in one line, through the shipped
// templates: a page of some 24 MB (escaping makes it grow) that passes
// through three levels of nesting comes whole under a 64 MB bound, since
// each byte is charged once; past the bound it is an error the visitor
// sees, never an empty success.
TEST_F(PageDiffTest, LargeVersionsComeWholeOrAsAVisibleError) {
  BuiltInTemplates();
  std::string older;
  for (uint32_t line = 0; line < 20000; ++line) {
    older += "line " + std::to_string(line) + " " + std::string(300, '<') + "\n";
  }
  std::string newer = older;
  newer.replace(newer.find("line 19999"), 4, "LINE");
  Page("/big", 2, "", {{1, VersionText("ann", older)}, {2, VersionText("ann", newer)}});
  const uint64_t saved = RenderOutputLimit();
  RenderOutputLimit() = 64 << 20;
  const Fetched whole = Fetch("/big?diff&old=1");
  EXPECT_EQ(whole.status, 200);
  EXPECT_GT(whole.body.size(), 22u << 20);
  EXPECT_NE(whole.body.find(" 19999 &lt;&lt;"), std::string::npos) << "the last line is there";
  EXPECT_NE(whole.body.find("</html>"), std::string::npos);

  RenderOutputLimit() = 1 << 20;
  const Fetched cut = Fetch("/big?diff&old=1");
  RenderOutputLimit() = saved;
  EXPECT_EQ(cut.status, 500);
  EXPECT_NE(cut.body.find("Page too large"), std::string::npos) << cut.body.substr(0, 200);
}

TEST_F(PageDiffTest, VersionsTheVisitorMayNotSeeAndMissingOnes) {
  protection = "strict";
  const std::string id = NewSession();
  Page("/p", 2, "",
       {{1, VersionText("bob", "old")},
        {2, VersionText("ann", "current")},
        {3, VersionText("", "mine", "sid:" + id + "\n")}});
  struct Case {
    std::string query;
    uint32_t status;
    std::string body;
  } cases[] = {
      {"old=1", 403, "message:Insufficient permission to diff specified older version of this page"},
      {"new=1", 403, "message:Insufficient permission to diff specified newer version of this page"},
      {"new=3&old=abc", 200, "<code>"},
      {"old=9", 500, "500 server error\r\n"},
  };
  for (const Case& c : cases) {
    const Fetched got = Fetch("/p?diff&" + c.query, id);
    EXPECT_EQ(got.status, c.status) << c.query;
    EXPECT_TRUE(got.body.starts_with(c.body)) << c.query << ": " << got.body;
  }
  protection = "closed";
  EXPECT_EQ(Fetch("/p?diff").body, "message:Insufficient permission to view this page");
}

TEST_F(PageDiffTest, ATemplatePageComparesItsCurrentVersionWithTheBuiltInText) {
  Templates({{"diff.html",
              "<!--list_start versions-->{{version}}/{{comment}}/{{default}}{{new}}{{old}};<!--list_end versions-->|"
              "{{html!output}}"}});
  Page("/template/plain", 2, "", {{2, VersionText("ann", "same")}, {3, VersionText("ann", "later")}});
  SetBuiltInPageTextSource([](uint32_t id) -> std::optional<std::string> {
    if (id != HashName(BuiltInPageTextName({"template", "plain"}))) return std::nullopt;
    return VersionText("", "same");
  });
  const Fetched builtIn = Fetch("/template/plain?diff");
  const Fetched chosen = Fetch("/template/plain?diff&new=3");
  SetBuiltInPageTextSource(nullptr);
  EXPECT_EQ(builtIn.body, "default/built-in default template/11;2//1;|<code>same</code>");
  EXPECT_TRUE(chosen.body.starts_with("3//1;2//1;|")) << chosen.body;
  // Without a built-in text the current version is compared with itself.
  EXPECT_TRUE(Fetch("/template/plain?diff").body.starts_with("2//1;2//1;|")) << chosen.body;
}

// A raw request that stays open until the test closes it.
struct OpenRequest {
  int fd = -1;
  OpenRequest(const std::string& base, const std::string& target) {
    const size_t colon = base.rfind(':');
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(std::atoi(base.substr(colon + 1).c_str())));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return;
    const std::string head = "GET " + target + " HTTP/1.1\r\nHost: site.test\r\n\r\n";
    EXPECT_EQ(send(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  }
  ~OpenRequest() { Close(); }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

TEST_F(PageDiffTest, NineComparisonsAtOnceAndACancelledOneCountsUntilItsWorkerEnds) {
  Page("/p", 1, "", {{1, VersionText("ann", "text")}});
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  PageDiffHandler::SetComparisonGate([&] {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return open; });
  });
  auto release = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      open = true;
    }
    changed.notify_all();
  };
  struct Guard {
    std::function<void()> undo;
    ~Guard() { undo(); }
  } guard{[&] {
    release();
    PageDiffHandler::SetComparisonGate(nullptr);
  }};
  std::vector<std::unique_ptr<OpenRequest>> held;
  for (int i = 0; i < 9; ++i) held.push_back(std::make_unique<OpenRequest>(base, "/p?diff"));
  ASSERT_TRUE(LoopUntil([] { return PageDiffHandler::RunningDiffCount() == 9; }));
  EXPECT_EQ(Fetch("/p?diff").status, 500);
  // The visitor goes away; his comparison still occupies a worker.
  const int32_t before = LiveHandlers();
  held[0]->Close();
  ASSERT_TRUE(LoopUntil([&] { return LiveHandlers() == before - 1; }));
  EXPECT_EQ(PageDiffHandler::RunningDiffCount(), 9);
  EXPECT_EQ(Fetch("/p?diff").status, 500);
  release();
  ASSERT_TRUE(LoopUntil([] { return PageDiffHandler::RunningDiffCount() == 0; }));
  EXPECT_EQ(Fetch("/p?diff").status, 200);
  char reply[16] = {};
  ASSERT_GT(recv(held[1]->fd, reply, sizeof reply - 1, 0), 0);
  EXPECT_TRUE(std::string(reply).starts_with("HTTP/1.1 200")) << reply;
}

}  // namespace
}  // namespace bh::test
