// Listeners on loopback with real peers: requests go to the site that
// answers the Host and lists the entry, others get 404; a taken port is
// logged once and retried; HTTPS chooses the certificate by server name.
#include <sys/socket.h>

#include "tests/web/front/ports/PortsFixture.h"
#include "web/front/CertificateHolder.h"
#include "web/site/RecordText.h"

namespace bh::test {
namespace {

using namespace ports;

class ListenerTest : public PortsTest {
 protected:
  // Applies a file that puts every site on 127.0.0.1 (or `address`) at
  // `port`, as HTTP or HTTPS, and runs until that listener listens.
  Listener* ListenOn(uint16_t port, bool https, const char* address = "127.0.0.1") {
    const std::string portText = std::to_string(port);
    ApplyFile(std::string("listen:") + address + "\nupnp:0\n" +
                    (https ? "http_port:\nhttps_port:" + portText : "https_port:\nhttp_port:" + portText));
    Listener* listener = ListenerOf(ParseAddress(address, port));
    if (!listener) return nullptr;
    if (!Drive([&] { return listener->IsListening(); }, 5)) return nullptr;
    return listener;
  }
  static void GiveCertificate(StandInSite* site, const std::string& host) {
    std::string pem, key;
    ASSERT_TRUE(SelfSignedPem(host, pem, key));
    auto holder = std::make_shared<CertificateHolder>();
    holder->context = MakeCertificateContext(pem, key);
    ASSERT_TRUE(holder->context);
    CastTo<IProp>(AsObj(site))->Set(Value(kHttpsCert), Value(MakeCertificateHolderObject(holder)));
  }
  // The subject of the certificate openssl is given, or the failure.
  std::string PeerSubject(uint16_t port, const std::string& name) {
    const std::string sni = name.empty() ? "-noservername" : "-servername " + name;
    const std::string out = RunPeer("echo | timeout 10 /usr/bin/openssl s_client -connect 127.0.0.1:" +
                                    std::to_string(port) + " " + sni + " 2>&1");
    const size_t at = out.find("subject=");
    if (at == std::string::npos) return "refused";
    const size_t cn = out.find("CN = ", at);
    return out.substr(cn + 5, out.find('\n', cn) - cn - 5);
  }
};

TEST_F(ListenerTest, RequestsGoToTheSiteOfTheHost) {
  if (access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl is not installed";
  clockSteps = 10;
  StandInSite* a = AddSite("a.test");
  AddSite("b.test", ParseNameValueLines("listen:127.0.0.2"));
  const uint16_t port = FreePort();
  // b.test asks for 127.0.0.2 only; the file gives a.test 127.0.0.1.
  ApplyFile("listen:127.0.0.1\nhttps_port:\nupnp:0\nhttp_port:" + std::to_string(port));
  Listener* listener = ListenerOf(ParseAddress("127.0.0.1", port));
  ASSERT_NE(listener, nullptr);
  ASSERT_TRUE(Drive([&] { return listener->IsListening(); }, 5));
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  EXPECT_EQ(Curl(base, "-H 'Host: A.Test:" + std::to_string(port) + "'"), "site a.test|200");
  EXPECT_EQ(Curl(base, "-H 'Host: b.test'"), "not found|404");
  EXPECT_EQ(Curl(base, "-H 'Host: nowhere.test'"), "not found|404");
  EXPECT_EQ(a->requests, 1);
  EXPECT_EQ(SettingsValue(kReqProc), Value(int64_t{3}));
  EXPECT_EQ(LogCount("Listening for HTTP connections on 127.0.0.1:" + std::to_string(port)), 1u);
}

TEST_F(ListenerTest, HostWithAnIpv6Literal) {
  if (access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl is not installed";
  ListenResult probe = TcpListen(ParseAddress("::1", 0));
  if (!probe.listener) GTEST_SKIP() << "no IPv6 loopback";
  const uint16_t port = PackedPort(probe.listener->GetLocalAddress());
  probe.listener->Close();
  clockSteps = 10;
  StandInSite* site = AddSite("::1");
  ASSERT_NE(ListenOn(port, false, "::1"), nullptr);
  EXPECT_EQ(Curl("http://[::1]:" + std::to_string(port) + "/"), "site ::1|200");
  EXPECT_EQ(site->requests, 1);
  EXPECT_EQ(HostNameOfHostHeader("[::1]:8080"), "::1");
  EXPECT_EQ(HostNameOfHostHeader("[::1]"), "::1");
  EXPECT_EQ(HostNameOfHostHeader("a.test:80"), "a.test");
  EXPECT_EQ(HostNameOfHostHeader("[::1"), "[");
}

TEST_F(ListenerTest, WaitsForASteadyClockThenListens) {
  AddSite("a.test");
  const uint16_t port = FreePort();
  ApplyFile("listen:127.0.0.1\nhttps_port:\nupnp:0\nhttp_port:" + std::to_string(port));
  Listener* listener = ListenerOf(ParseAddress("127.0.0.1", port));
  ASSERT_NE(listener, nullptr);
  EXPECT_FALSE(Drive([&] { return listener->IsListening(); }, 3));
  // Stopped while waiting: no stop line, and the waiting ends.
  auto* props = CastTo<IProp>(listener->Identity());
  props->Set(Value(kRunning), Value());
  clockSteps = 4;
  EXPECT_FALSE(Drive([&] { return listener->IsListening(); }, 3));
  EXPECT_EQ(LogCount("Stopped listening"), 0u);
  props->Set(Value(kRunning), Value(int32_t{1}));
  EXPECT_TRUE(Drive([&] { return listener->IsListening(); }, 2));
}

TEST_F(ListenerTest, TakenPortIsLoggedOnceAndRetried) {
  clockSteps = 10;
  AddSite("a.test");
  ListenResult occupant = TcpListen(ParseAddress("127.0.0.1", 0));
  ASSERT_TRUE(occupant.listener);
  const uint16_t port = PackedPort(occupant.listener->GetLocalAddress());
  ApplyFile("listen:127.0.0.1\nhttps_port:\nupnp:0\nhttp_port:" + std::to_string(port));
  Listener* listener = ListenerOf(ParseAddress("127.0.0.1", port));
  ASSERT_NE(listener, nullptr);
  // Ten seconds: four attempts, one line.
  EXPECT_FALSE(Drive([&] { return listener->IsListening(); }, 10));
  const std::string line = "Failed to listen for TCP connections on 127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(LogCount(line), 1u);
  EXPECT_FALSE(SiteValue(listener->Identity(), kError).GetString().empty());
  occupant.listener->Close();
  ASSERT_TRUE(Drive([&] { return listener->IsListening(); }, 5));
  EXPECT_TRUE(SiteValue(listener->Identity(), kError).IsEmpty());
  EXPECT_EQ(LogCount(line), 1u);

  // Stopping writes the stop line and lets the port go.
  SetSettings(kRunning, Value(int32_t{1}));
  SetSettings(kRunning, Value());
  EXPECT_FALSE(listener->IsListening());
  EXPECT_EQ(LogCount("Stopped listening for TCP connections on 127.0.0.1:" + std::to_string(port)), 1u);
  EXPECT_TRUE(TcpListen(ParseAddress("127.0.0.1", port)).listener);
}

TEST_F(ListenerTest, PortMappingOnlyOffLoopback) {
  clockSteps = 10;
  int mapped = 0;
  int removed = 0;
  SetPortMapperFunction([&](const std::string&, uint32_t protocol) -> CancelFunction {
    EXPECT_EQ(protocol, kProtocolTcp);
    ++mapped;
    return [&] { ++removed; };
  });
  AddSite("a.test");
  const uint16_t port = FreePort();
  ApplyFile("listen:127.0.0.1\nhttps_port:\nhttp_port:" + std::to_string(port));
  EXPECT_EQ(SettingsValue(kUpnp), Value(int32_t{1}));
  ASSERT_TRUE(Drive([&] { return ListenerOf(ParseAddress("127.0.0.1", port))->IsListening(); }, 5));
  EXPECT_EQ(mapped, 0);
  const uint16_t other = FreePort();
  ApplyFile("listen:0.0.0.0\nhttps_port:\nhttp_port:" + std::to_string(other));
  Listener* open = ListenerOf(ParseAddress("0.0.0.0", other));
  ASSERT_TRUE(open && Drive([&] { return open->IsListening(); }, 5));
  EXPECT_EQ(mapped, 1);
  EXPECT_TRUE(open->HasPortMapping());
  SetSettings(kRunning, Value(int32_t{1}));
  SetSettings(kRunning, Value());
  EXPECT_EQ(removed, 1);
}

TEST_F(ListenerTest, OnionEntryGoesToTheOnionHost) {
  clockSteps = 10;
  std::string seenKey;
  uint16_t seenPort = 0;
  std::function<void(InterfacePtr<IListeningSocket>, NetErrorCode)> finish;
  SetOnionListenFunction([&](const std::string& key, uint16_t port, OnionStageCallback stage,
                             OnionListenCompletion done) -> CancelFunction {
    seenKey = key;
    seenPort = port;
    stage("Publishing");
    finish = done;
    return [] {};
  });
  const std::string key(31, '\x11');
  AddSite("onion.test", ParseNameValueLines("tor_hs_privkey:" + Base32Encode(key + "\x42")));
  ApplyFile("");
  ASSERT_EQ(Listeners().size(), 1u);
  EXPECT_EQ(seenKey, key + "\x42");
  EXPECT_EQ(seenPort, 80);
  EXPECT_EQ(SiteValue(Listeners()[0], kStatus), Value("Publishing"));
  ASSERT_TRUE(finish);
  finish(nullptr, neterr::kNetworkUnavailable);
  EXPECT_TRUE(SiteValue(Listeners()[0], kStatus).IsEmpty());
  EXPECT_EQ(LogCount("Failed to listen for Tor connections on "), 1u);
  const std::string text = ListenEntryText(SiteValue(Listeners()[0], kEntry).GetString());
  EXPECT_EQ(text.size(), 52u + 3u);
  EXPECT_EQ(text.substr(52), ":80");
}

TEST_F(ListenerTest, CertificateByServerNameFallbackAndNoName) {
  if (access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "openssl is not installed";
  clockSteps = 10;
  // a.test: named, no certificate; b.test: fallback with a certificate;
  // c.test: named with a certificate; d.test: the no-name site, but not on
  // this listener.
  AddSite("a.test");
  StandInSite* b = AddSite("b.test", ParseNameValueLines("https_cert_fallback:1"));
  StandInSite* c = AddSite("c.test", ParseNameValueLines("https_cert_no_sni:yes"));
  StandInSite* d = AddSite("d.test", ParseNameValueLines("https_cert_no_sni:1\nlisten:127.0.0.2"));
  GiveCertificate(b, "b.test");
  GiveCertificate(c, "c.test");
  GiveCertificate(d, "d.test");
  const uint16_t port = FreePort();
  ASSERT_NE(ListenOn(port, true), nullptr);
  EXPECT_EQ(PeerSubject(port, "C.TEST"), "c.test");
  EXPECT_EQ(PeerSubject(port, "a.test"), "b.test");
  EXPECT_EQ(PeerSubject(port, "other.test"), "b.test");
  // No name: c.test's switch reads "yes", which is off; d.test is not on
  // this entry.
  EXPECT_EQ(PeerSubject(port, ""), "refused");
  CastTo<IProp>(AsObj(c))->Set(Value(kServerSettings), Value(ParseNameValueLines("https_cert_no_sni:1")));
  EXPECT_EQ(PeerSubject(port, ""), "c.test");

  if (access("/usr/bin/curl", X_OK) != 0) return;
  const std::string p = std::to_string(port);
  EXPECT_EQ(Curl("https://c.test:" + p + "/", "-k --resolve c.test:" + p + ":127.0.0.1"), "site c.test|200");
}

}  // namespace
}  // namespace bh::test
