// Hostile markup served through the page view and loaded by headless
// Chromium under a nonce-only script policy: whatever the visitor wrote,
// the document the browser builds holds no script, no event handler and no
// address with a scheme that runs code, and nothing tried to run.
#include <regex>

#include "base/xml/FeedReader.h"
#include "tests/web/pages/PageViewFixture.h"
#include "web/front/SiteRuleTexts.h"
#include "web/render/markup/writers/MarkupWriters.h"

namespace bh::test {
namespace {

constexpr const char* kSafetyCheckBrowser = "/usr/bin/chromium";
constexpr const char* kNonce = "n0nce4bh7tst";

// What every payload tries: mark the document. The policy blocks inline
// script, so a payload that escaped would show as a policy violation even
// where it cannot run.
#define CANARY "document.documentElement.setAttribute('data-canary','1')"

constexpr const char* kHostileMarkup =
    "Before <script>" CANARY "</script> \"><img src=x onerror=\"" CANARY "\">\n"
    "'><svg onload='" CANARY "'></svg> </noscript><img src=x onerror=" CANARY ">\n"
    "</textarea><script>" CANARY "</script> --><script>" CANARY "</script> <!-- <base href=//evil.test/>\n"
    "<meta http-equiv=refresh content=0;url=javascript:" CANARY ">\n"
    "[url=javascript:" CANARY "]js link[/url] [url=java\tscript:" CANARY "]tab link[/url]\n"
    "[url=//evil.test/]protocol-relative[/url] [url=\"/a\\\" onclick=\\\"" CANARY "\"]quoted[/url]\n"
    "[url=data:text/html,<script>" CANARY "</script>]data link[/url]\n"
    "[img]javascript:" CANARY "[/img] [img]\"onerror=\"" CANARY "[/img] [img]//evil.test/x.png[/img]\n"
    "[span color=\"red;background:url(javascript:" CANARY ")\"]css[/span]\n"
    "[box color=\"x\\\" onmouseover=\\\"" CANARY "\"]box[/box]\n"
    "[code]<iframe src=javascript:" CANARY "></iframe>[/code]\n"
    "[codebox]</code></pre><object data=javascript:" CANARY "></object>[/codebox]\n"
    "[h onclick=\"" CANARY "\" class='\"><embed src=x>']<script>" CANARY "</script> heading[/h]\n"
    "[recommend note=\"</noscript><script>" CANARY "</script>\"]rec[/recommend]\n"
    "[chat id=\"\\\"><svg onload=" CANARY ">\" title='\"><script>" CANARY "</script>' params=\"javascript:" CANARY "\"]"
    "room[/chat]\n"
    "[items]\n"
    "title: <img src=x onerror=" CANARY ">\nlink: javascript:" CANARY "\n\n"
    "title: tabbed\nlink: java\tscript:" CANARY "\n\n"
    "title: \"><script>" CANARY "</script>\nlink: http://127.0.0.1/ok\"onmouseover=\"" CANARY "\n"
    "img: javascript:" CANARY "\ndesc: </textarea>--><iframe src=javascript:" CANARY ">\n\n"
    "title: relative\nlink: //evil.test/\nimg: //evil.test/x.png\n\n"
    "title: fine item\nlink: https://127.0.0.1/item\nimg: /files/p.png\n"
    "[/items]\n[comments]forum/7[/comments]\nAfter";

// A hostile feed, read by the feed reader and kept as item blocks the way
// the page keeps fetched entries: one "key: value" line per field.
constexpr const char* kHostileFeed =
    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>f</title>"
    "<item><title>&lt;script&gt;" CANARY "&lt;/script&gt;feed-one</title>"
    "<link>javascript:" CANARY "</link><description>&lt;img src=x onerror=" CANARY "&gt;</description></item>"
    "<item><title><![CDATA[\"><svg onload=" CANARY ">feed-two]]></title><link> JaVaScRiPt:" CANARY "</link></item>"
    "<item><title>feed-three</title><link>http://127.0.0.1/x\" onclick=\"" CANARY "</link>"
    "<image>data:image/svg+xml,&lt;svg onload=" CANARY "&gt;</image></item>"
    "</channel></rss>";

std::string FeedItemBlocks(const std::string& feed) {
  const Value parsed = ParseFeed(feed, PropertyMap());
  std::string blocks = "[items]\n";
  for (const Value& item : parsed.GetList()) {
    const PropertyMap& fields = item.GetMap();
    auto text = [&fields](const char* name) {
      std::string value = fields.GetByName(name).GetMap().Get(Value(int32_t(1))).GetString();
      for (char& c : value) {
        if (c == '\n' || c == '\r') c = ' ';
      }
      return value;
    };
    if (text("title").empty()) continue;
    blocks += "title: " + text("title") + "\nlink: " + text("link") + "\ndesc: " + text("description") +
              "\nimg: " + text("image") + "\n\n";
  }
  return blocks + "[/items]\n";
}

// A forum topic whose reply is hostile, as the forum stores it.
std::string IndexRecord(uint32_t topic, uint32_t number) {
  std::string bytes;
  for (uint32_t v : {topic, number, 0u, 0u}) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  return bytes + std::string(16, 'k');
}

struct Tag {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// The tags of a serialised DOM (attribute values in double quotes, text
// '<' written as "&lt;"): every '<' outside a value opens a tag.
std::vector<Tag> ReadTags(std::string_view html) {
  std::vector<Tag> tags;
  size_t at = 0;
  while ((at = html.find('<', at)) != std::string_view::npos) {
    ++at;
    if (at < html.size() && html[at] == '/') continue;
    if (html.substr(at, 3) == "!--") {
      const size_t end = html.find("-->", at);
      at = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    Tag tag;
    while (at < html.size() && !std::isspace(static_cast<unsigned char>(html[at])) && html[at] != '>' && html[at] != '/') {
      tag.name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[at++])));
    }
    while (at < html.size() && html[at] != '>') {
      if (std::isspace(static_cast<unsigned char>(html[at])) || html[at] == '/') {
        ++at;
        continue;
      }
      std::string name;
      while (at < html.size() && html[at] != '=' && html[at] != '>' && !std::isspace(static_cast<unsigned char>(html[at]))) {
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[at++])));
      }
      std::string value;
      if (at < html.size() && html[at] == '=') {
        ++at;
        if (at < html.size() && html[at] == '"') {
          const size_t end = html.find('"', at + 1);
          value = std::string(html.substr(at + 1, end - at - 1));
          at = end == std::string_view::npos ? html.size() : end + 1;
        }
      }
      tag.attributes.emplace_back(std::move(name), std::move(value));
    }
    tags.push_back(std::move(tag));
  }
  return tags;
}

std::string DecodeAmp(std::string text) {
  for (const auto& [entity, c] : {std::pair{"&amp;", "&"}, std::pair{"&quot;", "\""}, std::pair{"&lt;", "<"},
                                  std::pair{"&gt;", ">"}, std::pair{"&#39;", "'"}}) {
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at)) text.replace(at, std::strlen(entity), c);
  }
  return text;
}

// As a browser reads an address: tabs and line ends dropped, blanks and
// controls trimmed; then a scheme that runs nothing, and this site unless
// the scheme names another.
bool AllowedAddress(std::string value) {
  value = DecodeAmp(value);
  std::string cleaned;
  for (char c : value) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  while (!cleaned.empty() && static_cast<unsigned char>(cleaned.front()) <= 0x20) cleaned.erase(0, 1);
  std::string lower;
  for (char c : cleaned) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.starts_with("//") || lower.starts_with("/\\") || lower.starts_with("\\")) return false;
  const size_t colon = lower.find(':');
  const size_t stop = lower.find_first_of("/?#");
  if (colon == std::string::npos || (stop != std::string::npos && stop < colon)) return true;  // on this site
  const std::string scheme = lower.substr(0, colon);
  return scheme == "http" || scheme == "https" || scheme == "magnet" || scheme == "email" || scheme == "plovik";
}

class MarkupBrowserSafetyTest : public PageViewTest {
 protected:
  void SetUp() override {
    PageViewTest::SetUp();
    InstallMarkupWriters();
  }
  void TearDown() override {
    UninstallMarkupWriters();
    PageViewTest::TearDown();
  }
  std::string DumpDom(const std::string& path) {
    // Loopback only: every other host name fails to resolve.
    const std::string command = std::string(kSafetyCheckBrowser) +
                                " --headless --no-sandbox --disable-gpu --no-proxy-server"
                                " --host-resolver-rules='MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'"
                                " --virtual-time-budget=3000 --user-data-dir='" +
                                folder.Text("browser") + "' --dump-dom '" + base + path + "' 2>/dev/null";
    std::string out;
    std::thread client([&] {
      if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        pclose(p);
      }
      PostToMainThread([] { AppLoop::Stop(); });
    });
    AppLoop().Run(std::chrono::seconds(90));
    client.join();
    return out;
  }
};

TEST_F(MarkupBrowserSafetyTest, HostileMarkupStaysText) {
  if (access(kSafetyCheckBrowser, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  const std::string view =
      std::string("<!--set_processed_start body--><!--page_content {{this_wholepath}}--><!--set_processed_end body-->"
                  "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                  "'self'; script-src 'nonce-") + kNonce + "'; style-src 'self' 'unsafe-inline'; object-src 'none'; base-uri 'none'; frame-src 'none'; "
                  "img-src 'self'; form-action 'self'\"><script nonce=\"" + kNonce + "\">"
                  "document.addEventListener('securitypolicyviolation',function(e){"
                  "var d=document.documentElement;d.setAttribute('data-violation',"
                  "(d.getAttribute('data-violation')||'')+e.violatedDirective+' ');});</script></head>"
                  "<body><div id=\"user\">{{html!body}}</div><div id=\"end\"></div></body></html>";
  CastTo<IProp>(site.Get())
      ->Set(Value(front::kTemplates),
            Value(MakePropertyMap(
                Value("view.html"), Value(view), Value("h.html"), Value("<h2 class=\"{{class}}\">{{title}}</h2>"),
                Value("recommend.html"), Value("<div class=\"rec\">{{note}}</div>"), Value("chat.html"),
                Value("<div class=\"chat\" title=\"{{title}}\"><a href=\"/chat?r={{idh}}&amp;s={{sidh}}&amp;p={{params}}\">"
                      "{{title}}</a> chat-room</div>"),
                Value("items.html"),
                Value("<ul><!--list_start items--><li><a href=\"{{link}}\">{{title}}</a> {{desc}} "
                      "<!--cond_start img--><img src=\"{{img}}\"><!--cond_end img--></li><!--list_end items--></ul>"),
                Value("comments.html"),
                Value("<div class=\"comments\" title=\"{{title}}\"><!--list_start comments--><p title=\"{{user:name}}\">"
                      "{{message}}</p><!--list_end comments--><a href=\"{{reply_link}}\">reply</a></div>"))));
  const std::string forum = std::string(kHost) + "/forum/0_forum";
  for (const std::string& f : {std::string(kHost) + "/forum", forum, forum + "/7"}) folder.MakeFolder(f);
  folder.Write(forum + "/index", IndexRecord(7, 0) + IndexRecord(7, 1));
  folder.Write(forum + "/7/0.txt", "user:ann\n\nTopic");
  folder.Write(forum + "/7/1.txt", std::string("user:ann\n\n\"'><script>") + CANARY + "</script></textarea>reply-end");
  folder.Write(std::string(kHost) + "/0_site/users/ann.txt", "name:ann\nlevel:30\n");
  CastTo<IProp>(site.Get())
      ->Set(Value(HashName("protection")),
            Value(ParseProtectionRules("[public]\nview:20\nedit:40\nhistory:20\ntopic_view:20\n"
                                       "topic_view_premod:70\ntopic_reply_premod:20\n")));
  Page("/hostile", 1, "title:Hostile",
       {{1, std::string("user:ann\n\n") + kHostileMarkup + "\n" + FeedItemBlocks(kHostileFeed) + "End"}});
  const std::string dom = DumpDom("/hostile");
  ASSERT_NE(dom.find("<div id=\"end\">"), std::string::npos) << "the browser built no page:\n" << dom;
  EXPECT_EQ(dom.find("data-canary=\""), std::string::npos) << dom;
  EXPECT_EQ(dom.find("data-violation=\""), std::string::npos) << "a policy violation:\n" << dom;

  const size_t from = dom.find("<div id=\"user\">");
  const size_t to = dom.find("<div id=\"end\">");
  ASSERT_LT(from, to);
  const std::string user = dom.substr(from, to - from);
  EXPECT_NE(user.find("End"), std::string::npos);
  EXPECT_NE(user.find("Before"), std::string::npos);
  EXPECT_NE(user.find("After"), std::string::npos) << "the whole text was rendered";
  // The payloads are there, as text.
  EXPECT_NE(user.find("&lt;script&gt;"), std::string::npos) << user;
  EXPECT_NE(user.find("&lt;/noscript&gt;"), std::string::npos) << user;
  EXPECT_NE(user.find("fine item"), std::string::npos) << user;
  EXPECT_NE(user.find("heading"), std::string::npos) << user;
  EXPECT_NE(user.find("chat-room"), std::string::npos) << user;
  EXPECT_NE(user.find("reply-end"), std::string::npos) << "the forum reply is shown:\n" << user;
  // The feed's entries with a link that may be followed are listed.
  EXPECT_NE(user.find("feed-three"), std::string::npos) << user;

  size_t addresses = 0;
  for (const Tag& tag : ReadTags(user)) {
    for (const char* banned : {"script", "iframe", "object", "embed", "base", "meta", "frame"}) {
      EXPECT_NE(tag.name, banned) << user;
    }
    for (const auto& [name, value] : tag.attributes) {
      EXPECT_FALSE(name.starts_with("on")) << tag.name << " " << name << "=" << value;
      if (name == "href" || name == "src" || name == "action" || name == "formaction" || name == "data") {
        ++addresses;
        EXPECT_TRUE(AllowedAddress(value)) << tag.name << " " << name << "=" << value;
      }
      if (name == "style") {
        EXPECT_EQ(DecodeAmp(value).find("url("), std::string::npos) << value;
      }
    }
  }
  EXPECT_GT(addresses, 2u) << "the links and pictures that may stay were written:\n" << user;
}

// An editor's page title reaches the window title and the page heading of
// the built-in templates; in neither may it become markup.
TEST_F(MarkupBrowserSafetyTest, HostileTitleStaysTextInTheBuiltInTemplates) {
  BuiltInTemplates();
  Page("/titled", 1, "title:\"><img src=x onerror=\"" CANARY "\">title-end", {{1, "user:ann\n\nPlain words."}});
  const Fetched got = Fetch("/titled");
  ASSERT_EQ(got.status, 200u);
  EXPECT_NE(got.body.find("<h1>&quot;&gt;&lt;img src=x onerror="), std::string::npos) << got.body;
  EXPECT_EQ(got.body.find("<img src=x"), std::string::npos) << got.body;

  if (access(kSafetyCheckBrowser, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  const std::string dom = DumpDom("/titled");
  ASSERT_NE(dom.find("Plain words."), std::string::npos) << "the browser built no page:\n" << dom;
  EXPECT_EQ(dom.find("data-canary=\""), std::string::npos) << dom;
  EXPECT_NE(dom.find("title-end</h1>"), std::string::npos) << "the title is shown as text:\n" << dom;
}

}  // namespace
}  // namespace bh::test
