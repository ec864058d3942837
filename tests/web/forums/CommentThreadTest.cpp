// Comment threads: which messages a visitor sees from the forum's index,
// the author keys, and the comments block drawn from a fixture forum.
#include "files/whole/FileReadCache.h"
#include "tests/files/system/TempFolder.h"
#include "tests/web/render/markup/writers/WriterTestSupport.h"
#include "web/forums/CommentThread.h"
#include "web/front/SiteRuleTexts.h"

namespace bh {
namespace {

using test::MarkupTestPage;

std::string Record(uint32_t topic, uint32_t number, uint32_t flags, const std::optional<std::string>& key) {
  std::string bytes;
  for (uint32_t v : {topic, number, flags, 0u}) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  bytes += key ? *key : std::string(16, '\0');
  return bytes;
}

const std::optional<std::string> kAnna = ForumAuthorKey("anna", "");
const std::optional<std::string> kBob = ForumAuthorKey("bob", "");

TEST(CommentSelectionTest, VisibleMessages) {
  const std::string index = Record(12, 0, 0, kAnna) + Record(7, 0, 0, kBob) + Record(12, 1, 0, kBob) +
                            Record(12, 2, 1, kAnna) + Record(7, 1, 0, kBob) + Record(12, 3, 5, kBob) +
                            Record(12, 4, 2, kBob) + "tail..";
  using List = std::vector<uint32_t>;
  const CommentRights viewer{true, false};
  EXPECT_EQ(SelectCommentMessages(index, 12, viewer, std::nullopt), (List{1, 4}));
  EXPECT_EQ(SelectCommentMessages(index, 12, viewer, kAnna), (List{1, 2, 4}));
  EXPECT_EQ(SelectCommentMessages(index, 12, viewer, kBob), (List{1, 3, 4}));
  EXPECT_EQ(SelectCommentMessages(index, 12, {true, true}, std::nullopt), (List{1, 2, 3, 4}));
  EXPECT_EQ(SelectCommentMessages(index, 12, {false, true}, kAnna), List{});
  EXPECT_EQ(SelectCommentMessages(index, 7, viewer, std::nullopt), (List{1}));
  // The last 6 bytes are no record; a topic of its own sees nothing.
  EXPECT_EQ(SelectCommentMessages(index, 0x6c696174, viewer, std::nullopt), List{});

  // An opening message awaiting moderation hides the thread from all but
  // its author and moderators.
  const std::string pending = Record(3, 0, 1, kAnna) + Record(3, 1, 0, kBob);
  EXPECT_EQ(SelectCommentMessages(pending, 3, viewer, kBob), List{});
  EXPECT_EQ(SelectCommentMessages(pending, 3, viewer, kAnna), (List{1}));
}

TEST(CommentSelectionTest, VisitorKeysDoNotCollide) {
  // Visitors without a user name: each name its own key, none equal to a
  // user's, and a visitor without any name is nobody's author.
  const auto a = ForumAuthorKey("", "2001:db8:1234:5678::1");
  const auto b = ForumAuthorKey("", "2001:db8:1234:5678::2");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 16u);
  EXPECT_NE(*a, *b) << "names sharing their first 16 bytes";
  EXPECT_NE(ForumAuthorKey("", "anna"), kAnna) << "a visitor named like a user";
  EXPECT_FALSE(ForumAuthorKey("", "").has_value());
  EXPECT_EQ(ForumAuthorKey("anna", "ignored"), kAnna);

  const std::string index = Record(1, 0, 0, kAnna) + Record(1, 1, 1, a) + Record(1, 2, 1, std::nullopt);
  const CommentRights viewer{true, false};
  EXPECT_EQ(SelectCommentMessages(index, 1, viewer, a), (std::vector<uint32_t>{1}));
  EXPECT_EQ(SelectCommentMessages(index, 1, viewer, b), std::vector<uint32_t>{});
  // A key of zero bytes in the index matches no visitor.
  EXPECT_EQ(SelectCommentMessages(index, 1, viewer, ForumAuthorKey("", std::string(16, '\0'))),
            std::vector<uint32_t>{});
}

class CommentsBlockTest : public test::MarkupWriterTest {
 protected:
  CommentsBlockTest() {
    SetFileReadCaching(false);
    tree.SetSiteProperty(Value(HashName("path")), Value(StringList(folder.Path())));
    tree.SetSiteProperty(Value(HashName("protection")),
                         Value(ParseProtectionRules("[open_new_moderated]\ntopic_view: 20\ntopic_view_premod: 150\n"
                                                    "topic_reply_premod: 25\n")));
    PropertyMap templates;
    templates.SetByName("comments.html",
                        Value("[<!--list_start comments-->{{user:name}}={{message}}{{needmod}};<!--list_end comments-->]"
                              "{{can_view}}{{can_reply}}{{locked}}|{{thread_link}}|{{reply_link}}|{{overflow}}|"
                              "{{title}}|{{allow_message_img}}{{allow_message_url}}"));
    templates.SetByName("comments_short.html",
                        Value("<!--list_start comments_newest_1-->{{message}}<!--list_end comments_newest_1-->"
                              "{{overflow}}"));
    tree.SetSiteProperty(Value(BH_ID("templates")), Value(std::move(templates)));
    folder.MakeFolder("0_site");
    folder.MakeFolder("0_site/users");
    folder.Write("0_site/users/anna.txt", "name:anna\nlevel:30\n");
    folder.Write("0_site/users/bob.txt", "name:bob\nlevel:30\n");
    folder.MakeFolder("forum");
    folder.MakeFolder("forum/0_forum");
    folder.MakeFolder("forum/0_forum/12");
    folder.Write("forum/0_forum/settings.txt", "allow_reply_img:0\n");
    folder.Write("forum/0_forum/12/0.txt", "user:anna\nlocked:1\n\nOpening");
    folder.Write("forum/0_forum/12/1.txt", "user:bob\ntime:5\n\n<Hi>");
    folder.Write("forum/0_forum/12/2.txt", "user:anna\nneedmod:1\n\nWaiting");
    folder.Write("forum/0_forum/12/3.txt", "user:ghost\n\nGone");
    folder.Write("forum/0_forum/12/4.txt", "user:bob\n\nLast");
    folder.Write("forum/0_forum/index", Record(12, 0, 0, kAnna) + Record(12, 1, 0, kBob) + Record(12, 2, 1, kAnna) +
                                            Record(12, 3, 0, kBob) + Record(12, 4, 0, kBob));
  }
  ~CommentsBlockTest() override { SetFileReadCaching(true); }
  void SetVisitor(const char* userName) {
    CastTo<IProp>(tree.page.Get())->Set(Value(HashName("username")), Value(userName));
  }
  std::string Render(std::string_view markup) {
    MarkupTestPage page(test::Answers::Later);
    return RenderOnce(page, markup);
  }

  test::TempFolder folder;
};

TEST_F(CommentsBlockTest, ThreadOfAFixtureForum) {
  // A guest: the reply awaiting moderation stays hidden, the reply whose
  // author has no record is left out.
  EXPECT_EQ(Render("[comments title=Mine]forum/12[/comments]"),
            "[bob=&lt;Hi&gt;;bob=Last;]101|/forum/12|/forum/12?comment|0|Mine|10");
  // Its author sees it.
  SetVisitor("anna");
  EXPECT_EQ(Render("[comments]/forum/12/[/comments]"),
            "[bob=&lt;Hi&gt;;anna=Waiting1;bob=Last;]111|/forum/12|/forum/12?comment|0||10");
  EXPECT_EQ(Render("[comments style=short]forum/12[/comments]"), "Last1");
  // Invalid topic paths and a missing forum write nothing.
  for (const char* markup : {"[comments]forum/012[/comments]", "[comments]12[/comments]",
                             "[comments]forum/x[/comments]", "[comments]nothing/12[/comments]",
                             "[comments]forum/13[/comments]"}) {
    EXPECT_EQ(Render(std::string("a") + markup + "b"), "ab") << markup;
  }
}

}  // namespace
}  // namespace bh
