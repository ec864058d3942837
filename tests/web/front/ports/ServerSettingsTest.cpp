// Applying server.txt and the sites' own settings: listen entries, ports,
// IP modes, port mapping, outgoing settings and the set of listeners. The
// clock is held unsteady, so no listener listens here.
#include <set>

#include "base/text/BaseEncoding.h"
#include "crypto/curve25519/Ed25519Keys.h"
#include "tests/web/front/ports/PortsFixture.h"
#include "web/front/ports/ServerSettingsFile.h"
#include "web/site/RecordText.h"

namespace bh::test {
namespace {

using namespace ports;

std::string Entry(const char* address, uint16_t port) { return ParseAddress(address, port); }

StringList Sorted(std::initializer_list<std::string> entries) {
  std::set<std::string> sorted(entries);
  return StringList(sorted.begin(), sorted.end());
}

std::string OnionKey() { return std::string(31, '\x11') + "\x42"; }

class ServerSettingsTest : public PortsTest {};

TEST_F(ServerSettingsTest, NoSitesTakesTheFileAndPurgesListeners) {
  AddSite("a.test");
  settings->Apply("");
  EXPECT_EQ(Listeners().size(), 4u);
  DestroyObject(CastTo<IChildList>(sites.Get())->GetChild(0));
  settings->Apply("ipmode:6\nout_ipmode:64\nout_addr_4:10.0.0.1\nproxy_proto:Http\nproxy_port:3128\n");
  EXPECT_TRUE(Listeners().empty());
  EXPECT_EQ(SettingsValue(kIpMode), Value(uint32_t{3}));
  EXPECT_TRUE(SettingsValue(kUpnp).IsEmpty());
  EXPECT_EQ(SettingsValue(kOutIpMode), Value(HashName("64")));
  EXPECT_EQ(SettingsValue(kOutIpMode2), Value(HashName("64")));
  EXPECT_EQ(SettingsValue(kOutAddr4), Value("10.0.0.1"));
  EXPECT_EQ(SettingsValue(kOutProxy).GetMap().Get(Value(kProxyPort)), Value(uint32_t{3128}));
  // Dropping "proxy_proto" from the file keeps the server's proxy; a site
  // that drops it loses its own.
  settings->Apply("");
  EXPECT_EQ(SettingsValue(kOutProxy).GetMap().Get(Value(kProxyPort)), Value(uint32_t{3128}));
  EXPECT_EQ(SettingsValue(kOutIpMode), Value(HashName("46")));
  EXPECT_TRUE(SettingsValue(kOutAddr4).IsEmpty());
  EXPECT_TRUE(SettingsValue(kStarting).IsEmpty());
  EXPECT_TRUE(settings->HasPendingStep());
}

TEST_F(ServerSettingsTest, OneSiteWithDefaults) {
  StandInSite* site = AddSite("a.test");
  settings->Apply("");
  IObj* s = AsObj(site);
  const StringList entries = Sorted({Entry("0.0.0.0", 80), Entry("0.0.0.0", 443), Entry("::", 80), Entry("::", 443)});
  EXPECT_EQ(SiteValue(s, kListenEntries).GetStringList(), entries);
  EXPECT_EQ(SiteValue(s, kHttpPort), Value(uint32_t{80}));
  EXPECT_EQ(SiteValue(s, kHttpsPort), Value(uint32_t{443}));
  EXPECT_EQ(SiteValue(s, kIpMode), Value(uint32_t{1}));
  EXPECT_EQ(SiteValue(s, kOutIpMode), Value(HashName("46")));
  EXPECT_EQ(SettingsValue(kUpnp), Value(int32_t{1}));
  ASSERT_EQ(Listeners().size(), 4u);
  EXPECT_EQ(SiteValue(ListenerOf(Entry("::", 443))->Identity(), kSsl), Value(int32_t{1}));
  EXPECT_EQ(SiteValue(ListenerOf(Entry("::", 80))->Identity(), kSsl), Value(int32_t{0}));
  for (IObj* listener : Listeners()) EXPECT_TRUE(SiteValue(listener, kRunning).IsTrue());
}

TEST_F(ServerSettingsTest, ModesFollowTheListedAddresses) {
  const struct {
    const char* settings;
    uint32_t mode;
  } cases[] = {
      {"listen:::1", 3},
      {"listen:::1\nipmode:4", 3},
      {"listen:127.0.0.1 ::1\nipmode:4", 1},
      {"listen:127.0.0.1\nipmode:64", 0},
      {"listen:nowhere\nipmode:64", 2},
      {"ipmode:6", 3},
  };
  for (const auto& c : cases) {
    StandInSite* site = AddSite("a.test", ParseNameValueLines(c.settings));
    settings->Apply("");
    EXPECT_EQ(SiteValue(AsObj(site), kIpMode), Value(c.mode)) << c.settings;
    DestroyObject(AsObj(site));
  }
  // Mixed sites widen a server-wide "4".
  AddSite("a.test", ParseNameValueLines("listen:127.0.0.1"));
  AddSite("b.test", ParseNameValueLines("listen:::1"));
  settings->Apply("ipmode:4");
  EXPECT_EQ(SettingsValue(kIpMode), Value(uint32_t{1}));
}

TEST_F(ServerSettingsTest, PortsAndListenPorts) {
  StandInSite* site = AddSite("a.test", ParseNameValueLines("listen:127.0.0.1\nhttp_port:\nhttps_port:8443\n"
                                                            "https_listen_port:9443\nupnp:0"));
  settings->Apply("");
  IObj* s = AsObj(site);
  EXPECT_EQ(SiteValue(s, kHttpsPort), Value(uint32_t{8443}));
  EXPECT_EQ(SiteValue(s, kHttpPort), Value(uint32_t{0}));
  EXPECT_EQ(SiteValue(s, kListenEntries).GetStringList(), Sorted({Entry("127.0.0.1", 9443)}));
  EXPECT_TRUE(SettingsValue(kUpnp).IsEmpty());
  // "listen" present but empty: no address at all.
  CastTo<IProp>(s)->Set(Value(kServerSettings), Value(ParseNameValueLines("listen:")));
  settings->Apply("");
  EXPECT_TRUE(SiteValue(s, kListenEntries).GetStringList().empty());
  EXPECT_TRUE(Listeners().empty());
}

TEST_F(ServerSettingsTest, OnionSiteServesItsKeyOnly) {
  const std::string key = OnionKey();
  StandInSite* site = AddSite("onion.test", ParseNameValueLines("tor_hs_privkey:" + Base32Encode(key)));
  settings->Apply("");
  IObj* s = AsObj(site);
  const std::string onion = OnionEntry(Ed25519PublicKey(EnsurePrivateKey32(key)), 80);
  EXPECT_EQ(SiteValue(s, kListenEntries).GetStringList(), StringList{onion});
  EXPECT_EQ(SiteValue(s, kHttpPort), Value(uint32_t{80}));
  EXPECT_EQ(SiteValue(s, kHttpsPort), Value(uint32_t{0}));
  EXPECT_TRUE(SettingsValue(kUpnp).IsEmpty());
  ASSERT_EQ(Listeners().size(), 1u);
  EXPECT_EQ(SiteValue(Listeners()[0], kOnionKey), Value(key));
  EXPECT_EQ(SiteValue(Listeners()[0], kSsl), Value(int32_t{0}));
  // The same key in base 64 names the same service.
  CastTo<IProp>(s)->Set(Value(kServerSettings), Value(ParseNameValueLines("tor_hs_privkey_base64:" + Base64Encode(key))));
  settings->Apply("");
  EXPECT_EQ(SiteValue(s, kListenEntries).GetStringList(), StringList{onion});
}

TEST_F(ServerSettingsTest, OnionKeyOfTheWrongLengthIsReportedNotReplaced) {
  StandInSite* site = AddSite("onion.test", ParseNameValueLines("tor_hs_privkey:" + Base32Encode(std::string(20, 'k'))));
  settings->Apply("");
  settings->Apply("");
  IObj* s = AsObj(site);
  // No random stand-in key: no onion entry, and the onion defaults keep
  // the site off the ordinary addresses.
  EXPECT_TRUE(SiteValue(s, kListenEntries).GetStringList().empty());
  EXPECT_TRUE(Listeners().empty());
  EXPECT_EQ(LogCount("The onion service key of site onion.test has 20 bytes"), 1u);
  CastTo<IProp>(s)->Set(Value(kServerSettings), Value(ParseNameValueLines("tor_hs_privkey:" + Base32Encode(OnionKey()))));
  settings->Apply("");
  EXPECT_EQ(Listeners().size(), 1u);
}

TEST_F(ServerSettingsTest, ListenersAreKeptReplacedOrRemoved) {
  AddSite("a.test", ParseNameValueLines("listen:127.0.0.1\nhttps_port:8080"));
  AddSite("b.test", ParseNameValueLines("listen:127.0.0.1\nhttp_port:8080\nhttps_port:"));
  settings->Apply("");
  // Both sites ask for 127.0.0.1:8080; the later site's protocol wins.
  ASSERT_EQ(Listeners().size(), 2u);
  EXPECT_EQ(SiteValue(ListenerOf(Entry("127.0.0.1", 8080))->Identity(), kSsl), Value(int32_t{0}));

  ports::Listener* http = ListenerOf(Entry("127.0.0.1", 80));
  DestroyObject(CastTo<IChildList>(sites.Get())->GetChild(1));
  settings->Apply("");
  EXPECT_EQ(ListenerOf(Entry("127.0.0.1", 80)), http);
  EXPECT_EQ(SiteValue(ListenerOf(Entry("127.0.0.1", 8080))->Identity(), kSsl), Value(int32_t{1}));

  // A port moved in the server-wide file moves the listener; the others stay.
  DestroyObject(CastTo<IChildList>(sites.Get())->GetChild(0));
  AddSite("c.test", ParseNameValueLines("listen:127.0.0.1"));
  settings->Apply("https_port:443");
  http = ListenerOf(Entry("127.0.0.1", 80));
  ASSERT_NE(ListenerOf(Entry("127.0.0.1", 443)), nullptr);
  settings->Apply("https_port:8443");
  EXPECT_EQ(ListenerOf(Entry("127.0.0.1", 443)), nullptr);
  EXPECT_NE(ListenerOf(Entry("127.0.0.1", 8443)), nullptr);
  EXPECT_EQ(ListenerOf(Entry("127.0.0.1", 80)), http);
}

TEST_F(ServerSettingsTest, SiteOutgoingSettings) {
  StandInSite* site = AddSite("a.test", ParseNameValueLines("out_ipmode:bad\nproxy_proto:socks5\nout_onion_client:tor"));
  settings->Apply("out_ipmode:6\nout_internet_client:proxy");
  IObj* s = AsObj(site);
  EXPECT_EQ(SiteValue(s, kOutIpMode), Value(HashName("6")));
  EXPECT_EQ(SiteValue(s, kOutInternetClient), Value("proxy"));
  EXPECT_EQ(SiteValue(s, kOutOnionClient), Value("tor"));
  EXPECT_EQ(SiteValue(s, kOutProxy).GetMap().Get(Value(kProxyProtocol)), Value(HashName("socks5")));
  CastTo<IProp>(s)->Set(Value(kServerSettings), Value(PropertyMap()));
  settings->Apply("");
  EXPECT_TRUE(SiteValue(s, kOutProxy).IsEmpty());
}

TEST_F(ServerSettingsTest, StartWaitsForTheSitesAndStopCancelsTheRead) {
  folder.MakeFolder("0_settings");
  folder.Write("0_settings/server.txt", "ipmode:4\nhttps_port:\nhttp_port:" + std::to_string(FreePort()));
  AddSite("a.test", ParseNameValueLines("listen:127.0.0.1"));
  clockSteps = 10;
  CastTo<IProp>(sites.Get())->Set(Value(kNotLoading), Value());
  SetSettings(kRunning, Value(int32_t{1}));
  SetSettings(kRunning, Value(int32_t{2}));
  EXPECT_EQ(LogCount("Starting network"), 1u);
  EXPECT_EQ(SettingsValue(kStarting), Value(int32_t{1}));
  EXPECT_FALSE(Drive([&] { return !Listeners().empty(); }, 3));
  CastTo<IProp>(sites.Get())->Set(Value(kNotLoading), Value(int32_t{1}));
  ASSERT_TRUE(Drive([&] { return !Listeners().empty(); }, 30));
  EXPECT_TRUE(SettingsValue(kStarting).IsEmpty());
  EXPECT_EQ(SettingsValue(kIpMode), Value(uint32_t{0}));

  // Stopping leaves the listeners in place, not running; a read then in
  // progress never applies.
  SetSettings(kRunning, Value());
  EXPECT_EQ(LogCount("Stopping network"), 1u);
  for (IObj* listener : Listeners()) EXPECT_FALSE(SiteValue(listener, kRunning).IsTrue());
  EXPECT_FALSE(settings->HasPendingStep());
  const uint16_t port = FreePort();
  folder.Write("0_settings/server.txt", "https_port:\nhttp_port:" + std::to_string(port));
  clockSteps = 10;
  SetSettings(kRunning, Value(int32_t{1}));
  for (IObj* listener : Listeners()) EXPECT_TRUE(SiteValue(listener, kRunning).IsTrue());
  SetSettings(kRunning, Value());
  EXPECT_FALSE(Drive([&] { return ListenerOf(Entry("127.0.0.1", 81)) != nullptr; }, 15));
}

TEST_F(ServerSettingsTest, NoLoadAfterDestroyOrADirectApplication) {
  StandInSite* site = AddSite("a.test", ParseNameValueLines("listen:127.0.0.1"));
  clockSteps = 10;
  // Two direct applications leave one scheduled load, and destroying the
  // object cancels that one: nothing is applied after the object went.
  settings->Apply("https_port:\nhttp_port:" + std::to_string(FreePort()));
  const Value port = SiteValue(AsObj(site), kHttpPort);
  settings->Apply("https_port:\nhttp_port:" + std::to_string(port.ToUInt32Or(0)));
  DestroyObject(settingsObject.Get());
  EXPECT_FALSE(Drive([&] { return SiteValue(AsObj(site), kHttpPort) != port; }, 30));
}

}  // namespace
}  // namespace bh::test
