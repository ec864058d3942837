#include "net/http/HttpStatusText.h"

#include <gtest/gtest.h>

#include "net/http/HttpTokenList.h"

namespace bh {
namespace {

TEST(HttpStatusTextTest, KnownAndUnknownCodes) {
  const std::pair<int32_t, const char*> cases[] = {
      {100, "Continue"}, {200, "OK"}, {206, "Partial Content"}, {304, "Not Modified"},
      {306, "Switch Proxy"}, {413, "Request Entity Too Large"}, {414, "Request-URI Too Long"},
      {501, "Not Implemented"}, {505, "HTTP Version Not Supported"},
      {0, "Unknown"}, {402, "Unknown"}, {415, "Unknown"}, {418, "Unknown"}, {-200, "Unknown"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(HttpStatusText(code), text) << code;
}

TEST(HttpTokenListTest, SplitKeepsEmptyTokens) {
  EXPECT_EQ(SplitTokenList("text/html, text/css"),
            (std::vector<std::string>{"text/html", "", "text/css"}));
  EXPECT_EQ(SplitTokenList("a;"), (std::vector<std::string>{"a", ""}));
  EXPECT_TRUE(SplitTokenList("").empty());
  EXPECT_EQ(SplitTokenList("a\tb\nc"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(HttpTokenListTest, StringSetDropsRepeats) {
  EXPECT_EQ(MakeStringSet({"b", "a", "b"}), (std::set<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace bh
