#include "web/site/files/TextHelpers.h"

#include <gtest/gtest.h>

#include "files/system/IAsyncFileSys.h"
#include "tests/files/system/AppLoop.h"

namespace bh::test {
namespace {

TEST(TextHelpersTest, CollapseWhitespace) {
  const struct {
    std::string in, out;
  } table[] = {
      {"  a \t\r\n b  ", "a b"},
      {" \t ", ""},
      {"a\xC2\xA0" "b", "a b"},
      {"a\xE2\x80\x8B" "b", "a b"},
      {"a\xC2", "a\xC2"},
      {"\xEF\xBB\xBF" "x", "x"},
  };
  for (const auto& row : table) EXPECT_EQ(CollapseWhitespace(row.in), row.out) << row.in;
}

TEST(TextHelpersTest, ParseHostPort) {
  const struct {
    std::string text;
    uint16_t defaultPort;
    std::string endpoint;  // empty: no address
  } table[] = {
      {"1.2.3.4:80", 0, "1.2.3.4:80"},     {"1.2.3.4", 443, "1.2.3.4:443"},   {"1.2.3.4", 0, ""},
      {"[::1]:8080", 0, "[::1]:8080"},     {"  [::1]  ", 80, "[::1]:80"},     {"::1", 80, ""},
      {"1.2.3.4:0", 0, ""},                {"1.2.3.4:65536", 0, ""},         {"1.2.3.4:x", 0, ""},
      {"example.test:80", 0, ""},          {"1.2.3.4:80 ", 0, ""},           {" 1.2.3.4:80", 0, ""},
      {"0.0.0.0:53", 0, "0.0.0.0:53"},     {"", 80, ""},                     {"[::1]:", 81, "[::1]:81"},
  };
  for (const auto& row : table) {
    const PackedAddress a = ParseHostPort(row.text, row.defaultPort);
    EXPECT_EQ(a.empty() ? std::string() : FormatEndpoint(a), row.endpoint) << row.text;
  }
}

TEST(TextHelpersTest, ReplaceAndSplit) {
  EXPECT_EQ(ReplaceAll("%u/%u", "%u", "ann"), "ann/ann");
  EXPECT_EQ(ReplaceAll("aa", "a", "aa"), "aaaa");
  EXPECT_EQ(ReplaceAll("ab", "abc", "x"), "ab");
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(SplitAtString("a-->b-->", "-->"), (Pieces{"a", "b", ""}));
  EXPECT_EQ(SplitAtString("", "-->"), Pieces{});
  EXPECT_EQ(SplitAtString("abc", ""), Pieces{"abc"});
  EXPECT_EQ(SplitAtString("-->-->", "-->"), (Pieces{"", "", ""}));
}

TEST(TextHelpersTest, AsyncGetFileInfo) {
  ComponentPath root;
  for (std::string_view piece : SplitAtString(std::getenv("BH_TEST_ROOT"), "/")) {
    if (!piece.empty()) root.emplace_back(piece);
  }
  ComponentPath missing = root;
  missing.push_back("missing");
  const struct {
    ComponentPath path;
    bool folder, file;
  } table[] = {
      {root, true, false},
      {{"proc", "self", "status"}, false, true},
      {missing, false, false},
  };
  IAsyncFileSys& files = GetAsyncFileSys();
  for (const auto& row : table) {
    auto [folder, file] = Await<bool, bool>([&](std::function<void(bool, bool)> done) {
      return AsyncGetFileInfo(files, row.path, done);
    });
    EXPECT_EQ(folder, row.folder);
    EXPECT_EQ(file, row.file);
  }
}

TEST(ContentFileNameTest, Titles) {
  const struct {
    std::string title, name;
  } table[] = {
      {"Hello, World!", "hello_world"},
      {"a__b", "a_b"},
      {"_x_", "x"},
      {"Report 2024-05 (final)", "report_2024-05_final"},
      {"\xC3\x9C" "ber Gr\xC3\xB6\xC3\x9F" "e", "\xC3\x9C" "ber_gr\xC3\xB6\xC3\x9F" "e"},
      {"a\xC2\xA0" "b", "a_b"},
      {"../../etc", "etc"},
  };
  for (const auto& row : table) EXPECT_EQ(MakeContentFileName(row.title), row.name) << row.title;
  EXPECT_LE(MakeContentFileName(std::string(300, 'a')).size(), 253u);
  const std::string stamp = MakeContentFileName("");
  EXPECT_EQ(stamp.size(), 19u);
  EXPECT_EQ(stamp[4], '-');
}

}  // namespace
}  // namespace bh::test
