#include "base/html/HtmlEntities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace bh {
namespace {

using namespace std::string_literals;

TEST(HtmlEntities, TableMatchesTheHtml5Names) {
  const auto table = HtmlEntityTable();
  EXPECT_EQ(table.size(), 1722u);
  EXPECT_EQ(std::count_if(table.begin(), table.end(),
                          [](const HtmlEntity& e) { return std::string_view(e.name).size() <= 11; }),
            1478);
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(), [](const HtmlEntity& a, const HtmlEntity& b) {
    return std::string_view(a.name) < std::string_view(b.name);
  }));
  EXPECT_TRUE(std::adjacent_find(table.begin(), table.end(), [](const HtmlEntity& a, const HtmlEntity& b) {
                return std::string_view(a.name) == std::string_view(b.name);
              }) == table.end());
  for (const HtmlEntity& e : table)
    for (const char* p = e.name; *p; ++p) ASSERT_FALSE(*p >= 'A' && *p <= 'Z') << e.name;
  struct {
    const char* name;
    uint32_t first, second;
  } spots[] = {{"rarr", 0x2192, 0},   {"dd", 0x2146, 0},      {"vdash", 0x22A2, 0}, {"vbar", 0x2AE8, 0},
               {"ace", 0x223E, 0x333}, {"bne", '=', 0x20E5}, {"fjlig", 'f', 'j'},  {"nbsp", 0xA0, 0}};
  for (const auto& s : spots) {
    const HtmlEntity* e = FindHtmlEntity(s.name);
    ASSERT_NE(e, nullptr) << s.name;
    EXPECT_EQ(e->first, s.first) << s.name;
    EXPECT_EQ(e->second, s.second) << s.name;
  }
}

// The committed table is what the generator makes from this machine's data.
TEST(HtmlEntities, GeneratedSourceIsCurrent) {
  const std::string source = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
  const char* root = std::getenv("BH_TEST_ROOT");
  if (!root) GTEST_SKIP() << "no temporary folder";
  if (std::system("python3 -c 'import html.entities' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  const std::string out = std::string(root) + "/entities.cpp";
  const std::string cmd = "python3 '" + source + "/tools/generate_html_entities.py' '" + out + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto slurp = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  };
  EXPECT_EQ(slurp(out), slurp(source + "/base/html/HtmlEntityTable.cpp"));
}

TEST(HtmlEntities, HtmlDecoding) {
  struct {
    std::string in, out;
  } cases[] = {
      {"&AMP;", "&"},
      {"&Aacute;", "\xC3\xA1"},
      {"&Rarr;", "\xE2\x86\x92"},
      {"x &amp", "x &amp"},
      {"&amp &lt;", "&amp &lt;"},
      {"&CounterClockwiseContourIntegral;", "&CounterClockwiseContourIntegral;"},
      {"&#65;&#x41;&#x041;", "AAA"},
      {"&#X41;", "\0"s},
      {"&#;", "\0"s},
      {"a&#xD800;b&#1114112;c", "abc"},
      {"&ace;", "\xE2\x88\xBE\xCC\xB3"},
      {"&;", "&;"},
      {"&nbsp;&unknown;", "\xC2\xA0&unknown;"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"a && b;", "a && b;"},
      {"\xFF&lt;\xFE", "\xFF<\xFE"},
      {"&#x123456789;", "\0"s},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeHtmlEntities(c.in), c.out) << c.in;
}

TEST(HtmlEntities, XmlDecoding) {
  EXPECT_EQ(DecodeXmlEntities("&nbsp;&APOS;&quot;&Lt;&gt;&amp;"), "&nbsp;'\"<>&");
  EXPECT_EQ(DecodeXmlEntities("&#233;"), "\xC3\xA9");
  EXPECT_EQ(DecodeXmlEntities("&eacute;"), "&eacute;");
}

}  // namespace
}  // namespace bh
