// Criteria sets over the facts of a connection, and address masks.
#include <gtest/gtest.h>

#include "net/bandwidth/ConnectionCriteria.h"

namespace bh {
namespace {

ConnectionFacts Facts(const char* address, uint16_t port, const char* user, uint32_t level, const char* site,
                      const char* path) {
  return ConnectionFacts{ParseAddress(address, port), user, level, site, path};
}

TEST(ConnectionCriteriaTest, MaskAddress) {
  const PackedAddress a = ParseAddress("10.1.2.3", 8080);
  EXPECT_EQ(MaskAddress(a, 8), ParseAddress("10.0.0.0", 0));
  EXPECT_EQ(MaskAddress(a, 32), ParseAddress("10.1.2.3", 0));
  EXPECT_EQ(MaskAddress(a, 12), ParseAddress("10.0.0.0", 0));
  EXPECT_EQ(MaskAddress(ParseAddress("10.255.2.3", 1), 12), ParseAddress("10.240.0.0", 0));
  EXPECT_EQ(MaskAddress(a, 1000), a);  // clamped to the whole value, port included
  EXPECT_EQ(MaskAddress(ParseAddress("2001:db8::1", 443), 32), ParseAddress("2001:db8::", 0));
  EXPECT_EQ(MaskAddress("", 8), "");
}

TEST(ConnectionCriteriaTest, LevelItems) {
  EXPECT_EQ(LevelFromItem("Admin"), 90u);
  EXPECT_EQ(LevelFromItem("guest"), 20u);
  EXPECT_EQ(LevelFromItem("OWNER"), 100u);
  EXPECT_EQ(LevelFromItem("35"), 35u);
  EXPECT_EQ(LevelFromItem("nobody"), 0u);
  EXPECT_EQ(LevelFromItem(""), 0u);
}

TEST(ConnectionCriteriaTest, ItemsOfEachCriterion) {
  const ConnectionFacts member = Facts("10.1.2.3", 5555, "ann", 35, "site.test", "/files/report.txt");
  const ConnectionFacts guest = Facts("2001:db8::7", 1, "", 20, "", "/Files/x");
  struct Case {
    Value CriteriaSet::*criterion;
    const char* value;
    bool memberHit, guestHit;
  };
  const Case cases[] = {
      {&CriteriaSet::levels, "guest, 35", true, true},
      {&CriteriaSet::levels, "user", false, false},
      {&CriteriaSet::levels, "Guest", false, true},
      {&CriteriaSet::users, "ann", true, false},
      {&CriteriaSet::users, "Ann", false, false},
      {&CriteriaSet::users, "bob, ", false, true},  // a blank item is the guest
      {&CriteriaSet::sites, "site.test", true, false},
      {&CriteriaSet::sites, "x,", false, true},
      {&CriteriaSet::paths, "/files", true, false},
      {&CriteriaSet::paths, "/file", false, false},
      {&CriteriaSet::paths, "/Files", false, true},
      {&CriteriaSet::paths, ",", true, true},
      {&CriteriaSet::ips, "10.0.0.0/8", true, false},
      {&CriteriaSet::ips, "10.1.2.3", true, false},
      {&CriteriaSet::ips, "10.1.2.4", false, false},
      {&CriteriaSet::ips, "2001:db8::/32", false, true},
      {&CriteriaSet::ips, "not an address, ::/0", false, false},
      {&CriteriaSet::ips, "2001:db8::7/0", false, true},
  };
  for (const Case& c : cases) {
    CriteriaSet set;
    set.*c.criterion = Value(std::string(c.value));
    EXPECT_EQ(MatchCriteria(member, set, CriteriaMode::AnyOf, false), c.memberHit) << c.value;
    EXPECT_EQ(MatchCriteria(guest, set, CriteriaMode::AnyOf, false), c.guestHit) << c.value;
  }
  // Paths: "/" hits only "/" and paths going on with "/" or "?".
  CriteriaSet root;
  root.paths = Value(std::string("/"));
  for (const auto& [path, hit] : std::vector<std::pair<const char*, bool>>{
           {"/", true}, {"//x", true}, {"/?q", true}, {"/a", false}, {"", false}}) {
    EXPECT_EQ(MatchCriteria(Facts("10.0.0.1", 1, "", 0, "", path), root, CriteriaMode::AnyOf, false), hit) << path;
  }
  // Ports never matter.
  CriteriaSet exact;
  exact.ips = Value(std::string("10.1.2.3"));
  EXPECT_TRUE(MatchCriteria(Facts("10.1.2.3", 1, "", 0, "", "/"), exact, CriteriaMode::AnyOf, false));
}

TEST(ConnectionCriteriaTest, SetModes) {
  const ConnectionFacts facts = Facts("10.1.2.3", 5555, "ann", 40, "site.test", "/a");
  const CriteriaSet none;
  EXPECT_TRUE(MatchCriteria(facts, none, CriteriaMode::AnyOf, true));
  EXPECT_TRUE(MatchCriteria(facts, none, CriteriaMode::AllOf, true));
  EXPECT_FALSE(MatchCriteria(facts, none, CriteriaMode::AnyOf, false));

  CriteriaSet mixed;
  mixed.levels = Value(std::string("user"));
  mixed.users = Value(std::string("bob"));
  EXPECT_TRUE(MatchCriteria(facts, mixed, CriteriaMode::AnyOf, false));   // the level hits
  EXPECT_FALSE(MatchCriteria(facts, mixed, CriteriaMode::AllOf, true));   // the user does not
  mixed.users = Value(std::string("bob, ann"));
  EXPECT_TRUE(MatchCriteria(facts, mixed, CriteriaMode::AllOf, true));

  // An empty value is present with no items: all-of always fails.
  CriteriaSet emptyUsers;
  emptyUsers.users = Value(std::string());
  EXPECT_FALSE(MatchCriteria(facts, emptyUsers, CriteriaMode::AllOf, true));
  EXPECT_FALSE(MatchCriteria(Facts("10.1.2.3", 1, "", 0, "", "/"), emptyUsers, CriteriaMode::AllOf, true));
  EXPECT_FALSE(MatchCriteria(facts, emptyUsers, CriteriaMode::AnyOf, true));
}

}  // namespace
}  // namespace bh
