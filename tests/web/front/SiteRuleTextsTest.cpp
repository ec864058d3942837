// The forward table, protection rule sets and map overlays of a site's
// settings texts.
#include <gtest/gtest.h>

#include "web/front/SiteRuleTexts.h"

namespace bh {
namespace {

TEST(SiteRuleTextsTest, ForwardTableBlocks) {
  const PropertyMap table = ParseForwardTable(
      "  /app  \r\nhttp://127.0.0.1:8080/\nadmins\n\n/api\n\t http://127.0.0.1:9000 \n \t \nlonely\n\n"
      "/dup\nfirst\nprot\n\n/dup\nsecond\n\n/five\nt\np\nextra\nmore");
  EXPECT_EQ(table.size(), 4u);
  const PropertyMap& app = table.GetByName("/app").GetMap();
  EXPECT_EQ(app.GetByName("target"), Value("http://127.0.0.1:8080/"));
  EXPECT_EQ(app.GetByName("protection"), Value("admins"));
  const PropertyMap& api = table.GetByName("/api").GetMap();
  EXPECT_EQ(api.GetByName("target"), Value("http://127.0.0.1:9000"));
  EXPECT_FALSE(api.FindByName("protection"));
  EXPECT_FALSE(table.FindByName("lonely"));
  const PropertyMap& dup = table.GetByName("/dup").GetMap();
  EXPECT_EQ(dup.GetByName("target"), Value("second"));
  EXPECT_FALSE(dup.FindByName("protection")) << "the later block replaces the entry whole";
  EXPECT_EQ(table.GetByName("/five").GetMap().size(), 2u) << "lines after the third are ignored";
  EXPECT_TRUE(ParseForwardTable("").empty());
}

PropertyMap Section(const PropertyMap& rules, std::string_view name) { return rules.GetByName(name).GetMap(); }

TEST(SiteRuleTextsTest, ProtectionSectionsInheritFromThePreviousOne) {
  const PropertyMap rules = ParseProtectionRules("ignored: 1\n[a]\nx: 1\n[ b ]]\ny: 2\n");
  EXPECT_EQ(rules.size(), 2u);
  EXPECT_EQ(Section(rules, "a"), MakePropertyMap(Value("x"), Value("1"), Value("index"), Value(0u)));
  EXPECT_EQ(Section(rules, "b"),
            MakePropertyMap(Value("x"), Value("1"), Value("y"), Value("2"), Value("index"), Value(1u)));

  const PropertyMap ended = ParseProtectionRules("[a]\nx: 1\n[]\ny: 2\n[b]\n");
  EXPECT_EQ(Section(ended, "b"), MakePropertyMap(Value("index"), Value(1u)));

  const PropertyMap lines = ParseProtectionRules("[s]\nx: a:b\nx:\n:y\nno colon\n#c: d\n");
  EXPECT_EQ(Section(lines, "s").GetByName("x"), Value("a:b"));
  EXPECT_EQ(Section(lines, "s").GetByName("#c"), Value("d"));
  EXPECT_EQ(Section(lines, "s").size(), 3u);
}

TEST(SiteRuleTextsTest, SiteTextLayersOverTheBuiltInDefault) {
  const std::string builtIn = "[public]\nview: guest\nedit: user\n[members]\nview: user\n";
  const PropertyMap rules =
      ParseProtectionRules(JoinProtectionTexts(builtIn, "stray: line\n[own]\nz: 1\n[public]\nedit: admin\n"));
  EXPECT_EQ(Section(rules, "own"), MakePropertyMap(Value("z"), Value("1"), Value("index"), Value(2u)))
      << "the site's first section inherits nothing from the default's last one";
  EXPECT_EQ(Section(rules, "public"), MakePropertyMap(Value("view"), Value("guest"), Value("edit"), Value("admin"),
                                                      Value("z"), Value("1"), Value("index"), Value(3u)))
      << "a repeated section keeps its earlier settings under the inherited ones";
  EXPECT_EQ(Section(rules, "members").GetByName("view"), Value("user"));
  EXPECT_FALSE(Section(rules, "members").FindByName("stray"));
}

TEST(SiteRuleTextsTest, UserDirRulesLayerOverProtection) {
  const PropertyMap protection = ParseProtectionRules("[a]\nx: 1\ny: 1\n[b]\nw: 1\n");
  const PropertyMap userDir = ParseProtectionRules("[]\n[a]\ny: 2\n[home]\nh: 1\n");
  const PropertyMap derived = DeriveUserDirRules(protection, userDir);
  EXPECT_EQ(Section(derived, "a"),
            MakePropertyMap(Value("x"), Value("1"), Value("y"), Value("2"), Value("index"), Value(0u)));
  EXPECT_EQ(Section(derived, "b"), Section(protection, "b"));
  EXPECT_EQ(Section(derived, "home"), Section(userDir, "home"));
}

TEST(SiteRuleTextsTest, OverlayAddsAndReplacesButNeverRemoves) {
  const PropertyMap base = MakePropertyMap(Value("a"), Value("1"), Value("b"), Value("2"));
  const PropertyMap over = MakePropertyMap(Value("b"), Value("3"), Value("c"), Value("4"));
  EXPECT_EQ(OverlayMap(base, over),
            MakePropertyMap(Value("a"), Value("1"), Value("b"), Value("3"), Value("c"), Value("4")));
  EXPECT_EQ(OverlayMap(base, PropertyMap()), base);
}

}  // namespace
}  // namespace bh
