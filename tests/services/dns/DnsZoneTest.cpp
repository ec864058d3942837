#include "services/dns/DnsZone.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// A machine with one public address of each family.
constexpr const char* kHost4 = "203.0.113.7";
constexpr const char* kHost6 = "2001:db8::7";

DnsZoneBuild Build(std::map<std::string, std::string> texts, std::map<std::string, int64_t> sites = {},
                   std::set<std::string> host = {kHost4, kHost6}) {
  DnsZoneInputs inputs;
  inputs.texts = std::move(texts);
  inputs.hostAddresses = std::move(host);
  inputs.siteIpMode = [sites](const std::string& site) -> std::optional<int64_t> {
    auto it = sites.find(site);
    if (it == sites.end()) return std::nullopt;
    return it->second;
  };
  return BuildDnsZone(inputs);
}

std::vector<std::string> Values(const DnsZoneBuild& build, const std::string& name) {
  const DnsNameRecord* record = build.zone.FindName(name);
  return record ? record->values : std::vector<std::string>{"<missing>"};
}

TEST(DnsZoneTest, ValuelessDomainTakesTheHostAddressesNarrowedByTheSiteIpMode) {
  struct Case {
    int64_t ipMode;
    std::vector<std::string> values;
  } cases[] = {
      {0, {kHost4}},
      {1, {kHost6, kHost4}},  // ascending byte order: "2001:" before "203."
      {2, {kHost6, kHost4}},
      {3, {kHost6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ipMode);
    DnsZoneBuild build = Build({{"site", "domain: example.org"}}, {{"site", c.ipMode}});
    EXPECT_EQ(Values(build, "example.org"), c.values);
  }
}

TEST(DnsZoneTest, FileFormatKeysValuesAndNames) {
  DnsZoneBuild build = Build({{"site",
                               "\xEF\xBB\xBF"
                               "domain: first.example\r\n"
                               "  DoMaIn  :  Example.ORG 198.51.100.1 >NS1.Example.ORG 198.51.100.1\r"
                               "subdomain: www auto\n"
                               "subdomain: mail 198.51.100.2:25\n"
                               "no colon line\n"
                               ": empty key\n"
                               "unknown: 1.2.3.4\n"
                               "domain: example.org 198.51.100.9"}},
                             {{"site", 0}});
  // The byte-order mark stays in the first key, which makes it unknown.
  EXPECT_EQ(build.zone.FindName("first.example"), nullptr);
  // Folded key; the line's values as a sorted set (">" after digits), case
  // kept; a later line for the same name appends.
  EXPECT_EQ(Values(build, "example.org"),
            (std::vector<std::string>{"198.51.100.1", ">NS1.Example.ORG", "198.51.100.9"}));
  EXPECT_EQ(Values(build, "www.example.org"), (std::vector<std::string>{kHost4}));
  // A second colon belongs to the value.
  EXPECT_EQ(Values(build, "mail.example.org"), (std::vector<std::string>{"198.51.100.2:25"}));
  EXPECT_EQ(build.zone.names.size(), 3u);
}

TEST(DnsZoneTest, SubdomainAndSoaNeedACurrentDomain) {
  DnsZoneBuild build = Build({{"", "subdomain: www auto\nsoa: a. b. 1\ndomain: example.org\nsubdomain: www auto"}});
  EXPECT_EQ(build.zone.FindName("www"), nullptr);
  EXPECT_TRUE(build.zone.soas.empty());
  EXPECT_EQ(Values(build, "www.example.org"), (std::vector<std::string>{kHost6, kHost4}));
}

TEST(DnsZoneTest, TtlValues) {
  struct Case {
    const char* value;
    uint32_t ttl;
  } cases[] = {
      {"", 300}, {"60", 60}, {"0", 0}, {"40000000", 31536000}, {"4294967296", 0}, {"60s", 0}, {"31536000", 31536000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    DnsZoneBuild build = Build({{"", std::string("ttl: ") + c.value + "\ndomain: example.org 192.0.2.1"}});
    ASSERT_NE(build.zone.FindName("example.org"), nullptr);
    EXPECT_EQ(build.zone.FindName("example.org")->ttl, c.ttl);
  }
}

TEST(DnsZoneTest, GlobalTtlAndAutoSoaCarryToSitesUnlessASiteSetsItsOwn) {
  DnsZoneBuild build = Build({{"", "ttl: 60\nsoa: AUTO "},
                              {"a", "domain: a.example 192.0.2.1"},
                              {"b", "ttl: 90\ndomain: b.example 192.0.2.2\nsoa: ns.b. admin.b. 7"}},
                             {{"a", 1}, {"b", 1}});
  ASSERT_NE(build.zone.FindSoa("a.example"), nullptr);
  EXPECT_EQ(build.zone.FindSoa("a.example")->text, "auto");
  EXPECT_EQ(build.zone.FindSoa("a.example")->ttl, 60u);
  // The explicit soa line replaces the auto one, as written.
  ASSERT_NE(build.zone.FindSoa("b.example"), nullptr);
  EXPECT_EQ(build.zone.FindSoa("b.example")->text, "ns.b. admin.b. 7");
  EXPECT_EQ(build.zone.FindSoa("b.example")->ttl, 90u);
  EXPECT_EQ(build.zone.FindName("b.example")->ttl, 90u);
}

TEST(DnsZoneTest, NameLengthLimit) {
  std::string accepted(1024, 'a');
  std::string refused(1025, 'b');
  DnsZoneBuild build = Build({{"", "domain: " + accepted + " 192.0.2.1\ndomain: " + refused + " 192.0.2.1"}});
  EXPECT_NE(build.zone.FindName(accepted), nullptr);
  EXPECT_EQ(build.zone.FindName(refused), nullptr);
}

TEST(DnsZoneTest, DefaultLines) {
  // auto plus a foreign text: the machine's addresses, narrowed, and the text.
  DnsZoneBuild build =
      Build({{"s", "default: auto 192.0.2.50\ndomain: example.org"}}, {{"s", 3}});
  EXPECT_EQ(Values(build, "example.org"), (std::vector<std::string>{"192.0.2.50", kHost6}));
  // An empty global default leaves value-less site domains without a name;
  // only the SOA answers for them.
  build = Build({{"", "default:\nsoa: auto"}, {"s", "domain: example.org"}}, {{"s", 1}});
  EXPECT_EQ(build.zone.FindName("example.org"), nullptr);
  EXPECT_NE(build.zone.FindSoa("example.org"), nullptr);
}

TEST(DnsZoneTest, UnknownSitesAreSkipped) {
  DnsZoneBuild build = Build({{"gone", "domain: example.org 192.0.2.1"}});
  EXPECT_TRUE(build.zone.Empty());
  EXPECT_TRUE(build.listenSpecs.empty());
}

TEST(DnsZoneTest, ListenSpecs) {
  using Specs = std::vector<std::string>;
  struct Case {
    const char* name;
    std::map<std::string, std::string> texts;
    Specs specs;
  } cases[] = {
      {"tokens", {{"s", "listen: 192.0.2.1 UDP:2001:db8::1\ndomain: example.org 192.0.2.1"}},
       {"UDP:2001:db8::1", "tcp:192.0.2.1", "udp:192.0.2.1"}},
      {"ip mode defaults", {{"s", "domain: example.org 192.0.2.1"}}, {"tcp:0.0.0.0", "udp:0.0.0.0"}},
      {"last listen line wins", {{"s", "listen: 192.0.2.1\nlisten: 192.0.2.2\ndomain: example.org 1.2.3.4"}},
       {"tcp:192.0.2.2", "udp:192.0.2.2"}},
      {"empty listen; other file opens",
       {{"", "listen: 192.0.2.9\ndomain: g.example 192.0.2.1"}, {"s", "listen:\ndomain: example.org 192.0.2.1"}},
       {"tcp:192.0.2.9", "udp:192.0.2.9"}},
      {"no domain line opens nothing", {{"s", "listen: 192.0.2.1"}}, {}},
      {"empty zone closes everything", {{"", ""}, {"s", "domain: example.org\ndefault:"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DnsZoneBuild build = Build(c.texts, {{"s", 0}}, {});
    EXPECT_EQ(build.listenSpecs, c.specs);
  }
  // No public address at all: both families.
  EXPECT_EQ(Build({{"", "domain: example.org 192.0.2.1"}}, {}, {}).listenSpecs,
            (Specs{"tcp:0.0.0.0", "tcp:::", "udp:0.0.0.0", "udp:::"}));
  // Only IPv6 public addresses: IPv6 listeners for the global file.
  EXPECT_EQ(Build({{"", "domain: example.org 192.0.2.1"}}, {}, {kHost6}).listenSpecs, (Specs{"tcp:::", "udp:::"}));
}

}  // namespace
}  // namespace bh
