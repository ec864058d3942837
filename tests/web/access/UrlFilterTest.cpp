// The link words of a posted text, the whitelist's prefix rule, and the two
// filters run through the site's access tables.
#include <gtest/gtest.h>

#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "tests/files/dirs/ProcessLoop.h"
#include "web/access/UrlFilter.h"
#include "web/front/FrontKeys.h"
#include "web/front/SiteRuleTexts.h"

namespace bh {
namespace {

TEST(UrlFilterTest, LinkWords) {
  const struct {
    const char* text;
    std::vector<std::string> links;
  } table[] = {
      {"1234567 3.14159 abcdef. .abcdef a.b.c abcdef", {}},
      {"abc.def x\tuser@host\n10.0.0.1 12:30:00 12:30", {"abc.def", "user@host", "10.0.0.1", "12:30:00"}},
      {"magnet:xyz HTTPS:x http:/", {"magnet:xyz", "HTTPS:x", "http:/"}},
      {"abc.def abc.def", {"abc.def", "abc.def"}},
  };
  for (const auto& row : table) EXPECT_EQ(ExtractLinks(row.text), row.links) << row.text;
}

TEST(UrlFilterTest, WhitelistEntries) {
  const struct {
    const char* entry;
    const char* link;
    bool matches;
  } table[] = {
      {"", "anything.at.all", true},
      {"https://Example.org/", "http://example.org/page", true},
      {"http://example.org/", "https://example.org/page", true},
      {"https:", "http://x.y", true},
      {"http:", "https://x.y", true},
      {"https://example.org/", "http://example.com/", false},
      {"example.org", "www.example.org", false},
      {"ftp://a", "ftp://a/b", true},
  };
  for (const auto& row : table) {
    EXPECT_EQ(UrlWhitelistEntryMatches(row.entry, row.link), row.matches) << row.entry << " " << row.link;
  }
}

class UrlFilterSiteTest : public test::ProcessLoopTest {
 protected:
  UrlFilterSiteTest() {
    site = ContainerObject::Create(PropertyMap(), ConstructionStack());
    Set(front::kProtection, Value(ParseProtectionRules(
                                "[open_new_moderated]\nurlfilter_whitelist_bypass: 50\nurlfilter_blacklist_bypass: 80\n")));
    Set(front::kUrlWhitelist, Value(StringList{"https://example.org/"}));
    Set(front::kContentBlacklist, Value(StringList{"", "casino"}));
    store = ContainerObject::Create(PropertyMap(), ConstructionStack{site});
    visitor = ContainerObject::Create(PropertyMap(), ConstructionStack{store});
  }
  ~UrlFilterSiteTest() override { DestroyObject(site.Get()); }
  void Set(uint32_t key, Value value) { CastTo<IProp>(site.Get())->Set(Value(key), std::move(value)); }

  int Verdict(uint32_t level, std::string content) {
    int verdict = -1;
    bool inside = true;
    auto cancel = CheckUrlFilterBypass(visitor.Get(), level, "/page", "", std::move(content), [&](bool blocked) {
      EXPECT_FALSE(inside);
      verdict = blocked;
      Quit();
    });
    inside = false;
    RunLoop();
    return verdict;
  }

  InterfacePtr<IObj> site, store, visitor;
};

TEST_F(UrlFilterSiteTest, VerdictsByLevel) {
  const struct {
    uint32_t level;
    const char* content;
    int blocked;
  } table[] = {
      {10, "no links here", 0},
      {10, "see http://example.org/a", 0},
      {10, "see abc.def", 1},
      {10, "play CASINOS", 1},
      {50, "see abc.def", 0},     // the whitelist is bypassed, the blacklist is not
      {50, "abc.def casino", 1},
      {80, "abc.def casino", 0},  // both bypassed
  };
  for (const auto& row : table) EXPECT_EQ(Verdict(row.level, row.content), row.blocked) << row.level << " " << row.content;

  Set(front::kUrlWhitelist, Value());
  EXPECT_EQ(Verdict(10, "nothing to see"), 0) << "an empty whitelist passes text without links";
  EXPECT_EQ(Verdict(10, "http://example.org/"), 1) << "an empty whitelist blocks every link";
}

TEST_F(UrlFilterSiteTest, CancelledCheckNeverCallsBack) {
  bool called = false;
  auto cancel = CheckUrlFilterBypass(visitor.Get(), 10, "/page", "", "abc.def", [&](bool) { called = true; });
  cancel();
  PostToMainThread([] { Quit(); });
  RunLoop();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace bh
