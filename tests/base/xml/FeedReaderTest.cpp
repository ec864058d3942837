#include "base/xml/FeedReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace bh {
namespace {

std::string Fixture(const char* name) {
  const auto path = std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / "feeds" / name;
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f) << path;
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

const Value& At(const PropertyMap& map, const char* name) { return map.Get(Value(name)); }
std::string TextOf(const Value& element) { return element.GetMap().Get(Value(int32_t{1})).GetString(); }
bool HasText(const Value& element) { return element.GetMap().Contains(Value(int32_t{1})); }
std::string Attr(const Value& element, const char* name) { return element.GetMap().Get(Value(name)).GetString(); }

PropertyMap Charset(const char* name) {
  PropertyMap transport;
  transport.Set(Value("charset"), Value(name));
  return transport;
}

TEST(FeedReader, Rss2) {
  const Value result = ParseFeed(Fixture("rss2.xml"), PropertyMap());
  ASSERT_EQ(result.Type(), ValueType::List) << result.GetString();
  const ValueList& list = result.GetList();
  ASSERT_EQ(list.size(), 3u);  // the item without children is dropped

  const PropertyMap& first = list[0].GetMap();
  EXPECT_EQ(TextOf(At(first, "title")), "Crossing the Weir");
  EXPECT_EQ(At(first, "title").GetMap().Get(Value(int32_t{0})).GetString(), "title");
  EXPECT_EQ(Attr(At(first, "guid"), "isPermaLink"), "false");
  EXPECT_EQ(TextOf(At(first, "dc:creator")), "Ann Example");
  const ValueList& categories = At(first, "category").GetList();
  ASSERT_EQ(categories.size(), 2u);
  EXPECT_EQ(TextOf(categories[0]), "Rivers");
  EXPECT_EQ(TextOf(categories[1]), "Walking");
  EXPECT_EQ(Attr(categories[1], "domain"), "https://notes.example.org/tags");
  EXPECT_EQ(TextOf(At(first, "description")), "<p>The weir at <b>Low Mill</b> &amp; its fish pass.</p>");
  const Value& enclosure = At(first, "enclosure");
  EXPECT_EQ(Attr(enclosure, "url"), "https://notes.example.org/audio/weir.mp3");
  EXPECT_EQ(Attr(enclosure, "length"), "1048576");
  EXPECT_EQ(Attr(enclosure, "type"), "audio/mpeg");
  EXPECT_FALSE(HasText(enclosure));
  EXPECT_FALSE(first.Contains(Value("feedfmt")));

  const PropertyMap& second = list[1].GetMap();
  EXPECT_EQ(TextOf(At(second, "category")), "Bridges");  // one occurrence: a map
  EXPECT_EQ(TextOf(At(second, "title")), "Bridges I have known _ part 2");
  EXPECT_EQ(TextOf(At(second, "description")), "Plain text with a <tag> written out.");

  const PropertyMap& feed = list[2].GetMap();
  EXPECT_EQ(TextOf(At(feed, "title")), "Field Notes & Sketches");
  EXPECT_EQ(TextOf(At(feed, "description")), "Occasional writing about maps, rivers \xE2\x80\x93 and bridges.");
  EXPECT_TRUE(feed.Contains(Value("image")));
  EXPECT_FALSE(HasText(At(feed, "image")));
  EXPECT_FALSE(feed.Contains(Value("url")));
  EXPECT_FALSE(feed.Contains(Value("atom:link")));  // empty-element tags are not kept here
  EXPECT_EQ(TextOf(At(feed, "link")), "https://notes.example.org/");  // the channel's own link
  EXPECT_FALSE(feed.Contains(Value("item")));
}

TEST(FeedReader, Atom) {
  const Value result = ParseFeed(Fixture("atom.xml"), PropertyMap());
  ASSERT_EQ(result.Type(), ValueType::List) << result.GetString();
  const ValueList& list = result.GetList();
  ASSERT_EQ(list.size(), 3u);

  const PropertyMap& first = list[0].GetMap();
  EXPECT_EQ(At(first, "feedfmt").GetString(), "atom");
  const ValueList& links = At(first, "link").GetList();
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(Attr(links[0], "rel"), "alternate");
  EXPECT_EQ(Attr(links[1], "rel"), "enclosure");
  EXPECT_EQ(Attr(links[1], "href"), "https://builds.example.net/4.2.zip");
  EXPECT_EQ(TextOf(At(first, "summary")), "Faster start & smaller downloads.");
  EXPECT_EQ(Attr(At(first, "content"), "type"), "xhtml");
  EXPECT_FALSE(HasText(At(first, "content")));  // the xhtml inside is skipped
  EXPECT_FALSE(HasText(At(first, "author")));
  EXPECT_FALSE(first.Contains(Value("name")));

  const PropertyMap& second = list[1].GetMap();
  EXPECT_EQ(TextOf(At(second, "title")), "Hotfix <b>4.1.1</b>");
  EXPECT_EQ(Attr(At(second, "title"), "type"), "html");
  EXPECT_EQ(Attr(At(second, "link"), "href"), "https://builds.example.net/4.1.1");

  const PropertyMap& feed = list[2].GetMap();
  EXPECT_EQ(At(feed, "feedfmt").GetString(), "atom");
  EXPECT_EQ(TextOf(At(feed, "title")), "Release Log");
  EXPECT_EQ(TextOf(At(feed, "updated")), "2024-06-01T12:00:00Z");
  EXPECT_FALSE(feed.Contains(Value("link")));
  EXPECT_FALSE(feed.Contains(Value("entry")));
}

TEST(FeedReader, DeclaredCodePage) {
  const std::string content = Fixture("windows-1252.xml");
  const Value result = ParseFeed(content, PropertyMap());
  ASSERT_EQ(result.Type(), ValueType::List) << result.GetString();
  const ValueList& list = result.GetList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(TextOf(At(list[0].GetMap(), "title")),
            "\xE2\x80\x9CSpecial\xE2\x80\x9D today \xE2\x80\x93 5 \xE2\x82\xAC");
  EXPECT_EQ(TextOf(At(list[0].GetMap(), "description")), "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e");
  EXPECT_EQ(TextOf(At(list[1].GetMap(), "title")), "Caf\xC3\xA9 Menu");

  // The transport's charset wins over the declaration.
  const Value raw = ParseFeed(content, Charset("utf-8"));
  EXPECT_EQ(TextOf(At(raw.GetList().back().GetMap(), "title")), "Caf\xE9 Menu");
  const Value latin1 = ParseFeed(content, Charset("ISO-8859-1"));
  EXPECT_EQ(TextOf(At(latin1.GetList().back().GetMap(), "title")), "Caf\xC3\xA9 Menu");
  // An unquoted declaration names no charset, so the bytes stay as they are.
  std::string unquoted = content;
  unquoted.replace(unquoted.find("\"windows-1252\""), 14, "windows-1252");
  EXPECT_EQ(TextOf(At(ParseFeed(unquoted, PropertyMap()).GetList().back().GetMap(), "title")), "Caf\xE9 Menu");
}

TEST(FeedReader, Failures) {
  struct {
    std::string content;
    const char* charset;
    std::string result;
  } cases[] = {
      {"<?xml version='1.0'", "", "XML header not closed"},
      {"<rss><channel><title>x<?y</title></channel></rss>", "", "XML header not closed"},
      {"<?xml version='1.0' encoding='klingon'?><rss/>", "", "Unsupported character encoding: \"klingon\""},
      {"<rss/>", "x-none", "Unsupported character encoding: \"x-none\""},
      {"<rss><channel><item><title>a</title>", "", "No RSS feed found in content"},
      {"<rdf:RDF><channel><item><title>a</title></item></channel></rdf:RDF>", "", "No RSS feed found in content"},
      {"", "", "No RSS feed found in content"},
      {"<rss><channel><item><title a=b>x</title></item></channel></rss>", "",
       "Error parsing feed XML: code 57 @ pos 31 line 0 col 31"},
      {"<rss>\n<channel>\n<title>&#xZZ;</title>", "", "Error parsing feed XML: code 90 @ pos 31 line 2 col 15"},
      {"  <?xml version='1.0'?>\n<rss>\n<x></y>", "", "Error parsing feed XML: code 24 @ pos 13 line 1 col 7"},
  };
  for (const auto& c : cases) {
    const Value result = ParseFeed(c.content, Charset(c.charset));
    EXPECT_EQ(result.Type(), ValueType::String) << c.content;
    EXPECT_EQ(result.GetString(), c.result) << c.content;
  }
}

TEST(FeedReader, LooseDocuments) {
  // Capitals, a byte-order mark, charset spellings, a second channel,
  // markup after the root, "<?" inside CDATA.
  const Value result = ParseFeed(
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf_8\"?><RSS><CHANNEL><ITEM><TITLE>x</TITLE></ITEM>"
      "</CHANNEL><channel><title>T</title><item><d><![CDATA[a<?b?>c]]></d></item></channel></RSS><junk>j</junk>",
      Charset("UTF-8"));
  ASSERT_EQ(result.Type(), ValueType::List) << result.GetString();
  const ValueList& list = result.GetList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(TextOf(At(list[0].GetMap(), "title")), "x");
  EXPECT_EQ(At(list[0].GetMap(), "title").GetMap().Get(Value(int32_t{0})).GetString(), "TITLE");
  EXPECT_EQ(TextOf(At(list[1].GetMap(), "d")), "ac");
  EXPECT_EQ(TextOf(At(list[2].GetMap(), "title")), "T");
  // "<<?a?>?b?>" leaves "<" and then a second instruction that is removed too.
  const Value joined = ParseFeed("<rss><channel><t>1<<?a?>?b?>2</t></channel></rss>", PropertyMap());
  EXPECT_EQ(TextOf(At(joined.GetList().back().GetMap(), "t")), "12");
}

}  // namespace
}  // namespace bh
