// The example configuration shipped with the program loads into a site.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "web/front/RedirectRules.h"
#include "web/front/SiteRuleTexts.h"
#include "web/site/RecordText.h"

namespace bh {
namespace {

std::string ReadExample(const std::string& relative) {
  const char* root = std::getenv("BH_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/examples/config/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ExampleConfigTest, RuleFilesParse) {
  const std::string redirects = ReadExample("127.0.0.1/0_site/settings/redirects.txt");
  ASSERT_FALSE(redirects.empty()) << "BH_SOURCE_DIR must point at the source tree";
  const RedirectParseResult parsed = ParseRedirectRules(redirects);
  EXPECT_FALSE(parsed.error);
  EXPECT_EQ(LookUpRedirect(parsed.rules, "/docs").location, "/");
  const PropertyMap protection = ParseProtectionRules(ReadExample("127.0.0.1/0_site/settings/protection.txt"));
  EXPECT_EQ(protection.GetByName("open_new_moderated").GetMap().GetByName("upload"), Value("40"));
  EXPECT_EQ(ParseNameValueLines(ReadExample("0_settings/server.txt")).GetByName("log"), Value("combined"));
  // The home page's current version: a bare number, as the page view reads it.
  EXPECT_EQ(ReadExample("127.0.0.1/0_page/current.txt"), "1");
}

}  // namespace
}  // namespace bh
