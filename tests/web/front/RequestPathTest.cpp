// Request targets parsed into paths, segments and parameters, and the names
// taken from page text.
#include <gtest/gtest.h>

#include "web/front/RequestPath.h"

namespace bh {
namespace {

TEST(RequestPathTest, ParsesTargets) {
  const struct {
    const char* target;
    const char* path;
    std::vector<std::string> segments;
    bool isFolder, trailingSlash, notPagePath, valid;
  } table[] = {
      {"/Home/Sub%20Page?X=1&y=%41&edit", "/Home/Sub Page", {"Home", "Sub Page"}, false, false, false, true},
      {"/docs/", "/docs/", {"docs"}, true, true, false, true},
      {"/", "/", {}, true, false, false, true},
      {"//", "//", {}, true, true, true, false},
      {"", "", {}, false, false, true, false},
      {"a/b", "a/b", {}, false, false, true, false},
      {"/a%2Fb", "/a/b", {"a/b"}, false, false, false, false},
      {"/a//b", "/a//b", {"a", "", "b"}, false, false, false, false},
      {"/0_site/x", "/0_site/x", {"0_site", "x"}, false, false, false, false},
      {"/0/0a/0-_", "/0/0a/0-_", {"0", "0a", "0-_"}, false, false, false, true},
      {"/..", "/..", {".."}, false, false, false, false},
      {"/a%3Cb", "/a<b", {"a<b"}, false, false, false, false},
      {"/%C3%A9t%C3%A9", "/\xc3\xa9t\xc3\xa9", {"\xc3\xa9t\xc3\xa9"}, false, false, false, true},
      {"/%FF", "/\xff", {"\xff"}, false, false, false, false},
  };
  for (const auto& row : table) {
    const RequestPath parsed(row.target);
    EXPECT_EQ(parsed.path, row.path) << row.target;
    EXPECT_EQ(parsed.segments, row.segments) << row.target;
    EXPECT_EQ(parsed.isFolder, row.isFolder) << row.target;
    EXPECT_EQ(parsed.trailingSlash, row.trailingSlash) << row.target;
    EXPECT_EQ(parsed.notPagePath, row.notPagePath) << row.target;
    EXPECT_EQ(parsed.IsValidPagePath(), row.valid) << row.target;
  }
}

TEST(RequestPathTest, QueryIsKeptRawAndParsed) {
  const RequestPath parsed("/Home?X=1&y=%41&edit");
  EXPECT_EQ(parsed.query, "X=1&y=%41&edit");
  EXPECT_EQ(parsed.parameters.GetByName("x"), Value("1"));
  EXPECT_EQ(parsed.parameters.GetByName("y"), Value("A"));
  EXPECT_EQ(parsed.parameters.GetByName("edit"), Value(""));
  EXPECT_EQ(parsed.parameters.size(), 3u);
  EXPECT_TRUE(RequestPath("/x").query.empty());

  const RequestPath copy = parsed;
  EXPECT_EQ(copy.parameters, parsed.parameters);
  EXPECT_EQ(copy.segments, parsed.segments);
}

TEST(RequestPathTest, SegmentLimit) {
  std::string target;
  for (int i = 0; i < 30; ++i) target += "/s";
  EXPECT_TRUE(RequestPath(target).IsValidPagePath());
  EXPECT_FALSE(RequestPath(target + "/s").IsValidPagePath());
  EXPECT_TRUE(RequestPath("/" + std::string(253, 'n')).IsValidPagePath());
  EXPECT_FALSE(RequestPath("/" + std::string(254, 'n')).IsValidPagePath());
}

}  // namespace
}  // namespace bh
