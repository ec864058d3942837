#include "services/dns/DnsServer.h"

#include <sys/time.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "files/whole/FileReadCache.h"
#include "services/dns/DnsListeners.h"
#include "services/dns/DnsZoneConfig.h"
#include "tests/files/system/AppLoop.h"
#include "tests/net/NetTestSupport.h"

namespace bh {
namespace {

// The zone the transport tests serve: a few names, and one with more A
// records than a 512-byte reply holds.
std::string ZoneText() {
  std::string text =
      "listen: 127.0.0.1\n"
      "soa: auto\n"
      "domain: example.test 192.0.2.1 2001:db8::1 >ns1.example.test\n"
      "subdomain: ns1 192.0.2.53\n"
      "subdomain: www 192.0.2.80\n"
      "domain: big.test";
  for (int i = 0; i < 60; ++i) text += " 10.0." + std::to_string(i / 10) + "." + std::to_string(i % 10);
  return text + "\n";
}

DnsZoneBuild TestBuild(const std::string& text = ZoneText()) {
  DnsZoneInputs inputs;
  inputs.texts[""] = text;
  return BuildDnsZone(inputs);
}

// A free loopback port for both protocols, chosen by the system.
uint16_t FreePort() { return PackedPort(test::ClosedLoopbackPort()); }

// Runs a command and answers its standard output.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

bool HaveTool(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

std::function<void()> NoPortMapping(const PackedAddress&, uint32_t) { return nullptr; }

class DnsServerTest : public test::NetLoopTest {
 protected:
  void SetUp() override {
    // An edited dns.txt is read again at the next load.
    SetFileReadCaching(false);
    SteadyClock();
    port = FreePort();
    server->SetPort(port);
    // No gateway is asked in these tests (one test records the requests).
    server->SetPortMapper(NoPortMapping);
    server->SetLogSink([this](const std::function<std::string()>& text) { log.push_back(text()); });
  }
  void TearDown() override {
    // Sockets and connections closed by the server go from later tasks.
    server.reset();
    Soon([this] { Quit(); });
    RunLoop();
  }

  void Serve(DnsZoneBuild build = TestBuild()) {
    server->SetZone(std::move(build));
    ASSERT_NE(server->FindListener("udp:127.0.0.1"), nullptr);
    ASSERT_TRUE(server->FindListener("udp:127.0.0.1")->IsListening()) << server->FindListener("udp:127.0.0.1")->Error();
    ASSERT_TRUE(server->FindListener("tcp:127.0.0.1")->IsListening());
  }

  // Runs `client` on a thread of its own while the loop serves.
  void WithClient(const std::function<void()>& client) {
    std::thread thread([&] {
      client();
      Soon([this] { Quit(); });
    });
    RunLoop();
    thread.join();
  }

  std::string Dig(const std::string& tool, const std::string& args) {
    const char* retries = tool == "kdig" ? " +time=3 +retry=0 " : " +time=3 +tries=1 ";
    return Capture(tool + " @127.0.0.1 -p " + std::to_string(port) + retries + args);
  }

  // Runs the loop in short turns until `ready` holds (bounded).
  bool WaitOnLoopHere(const std::function<bool()>& ready) {
    for (int turn = 0; turn < 200 && !ready(); ++turn) {
      Soon([this] { Quit(); });
      RunLoop();
      // File reads answer on the program's main application.
      test::Drain();
    }
    return ready();
  }

  PackedAddress Endpoint() const { return ParseAddress("127.0.0.1", port); }

  // Samples a steadily advancing wall clock, as the program's clock sampler
  // does from start-up on.
  void SteadyClock() {
    for (int i = 0; i < 8; ++i) {
      clock->AdvanceMilliseconds(1000);
      ClockStepCount();
    }
  }
  // Moves the clock a hair over a second (the monotonic clock never reads
  // the same twice) and runs what fell due.
  void NextSecond() {
    clock->AdvanceMilliseconds(1001);
    for (int k = 0; k < 100 && app.RunDueTimedTask(); ++k) {
    }
  }

  std::optional<DnsServer> server{std::in_place};
  uint16_t port = 0;
  std::vector<std::string> log;
};

TEST_F(DnsServerTest, DigAndKdigOverUdpAndTcp) {
  for (const char* tool : {"dig", "kdig"}) {
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed (dnsutils, knot-dnsutils)";
  }
  Serve();
  struct Case {
    std::string args;
    std::vector<std::string> expected;
  } cases[] = {
      {"example.test A +short", {"192.0.2.1"}},
      {"EXAMPLE.Test AAAA +short", {"2001:db8::1"}},
      {"example.test NS +short", {"ns1.example.test."}},
      {"example.test SOA +short", {"ns1.example.test. domain.example.test. ", " 10800 900 86400 30"}},
      {"WwW.example.test A", {"status: NOERROR", "flags: qr aa", "192.0.2.80", "ns1.example.test."}},
      {"www.example.test MX", {"status: NOERROR", "ANSWER: 0"}},
      {"www.example.test TXT", {"status: NOERROR", "ANSWER: 0"}},
      {"www.example.test CNAME", {"status: NOERROR", "ANSWER: 0"}},
      {"www.example.test AAAA", {"status: NOERROR", "ANSWER: 0", "AUTHORITY: 1", "SOA"}},
      {"nothere.example.test A", {"status: NXDOMAIN", "AUTHORITY: 1"}},
      {"example.org A", {"status: NXDOMAIN", "AUTHORITY: 0"}},
  };
  std::vector<std::pair<std::string, std::string>> outputs;
  WithClient([&] {
    for (const char* tool : {"dig", "kdig"}) {
      for (const char* transport : {"+notcp", "+tcp"}) {
        for (const Case& c : cases) {
          std::string args = c.args + " " + transport;
          // Past the per-address request windows: the clock is manual.
          clock->AdvanceMilliseconds(31000);
          outputs.emplace_back(std::string(tool) + " " + args, Dig(tool, args));
        }
      }
    }
  });
  size_t i = 0;
  for (const char* tool : {"dig", "kdig"}) {
    for (int t = 0; t < 2; ++t) {
      for (const Case& c : cases) {
        const auto& [what, out] = outputs[i++];
        SCOPED_TRACE(what);
        for (const std::string& expected : c.expected) {
          // kdig spells the flags line with a capital.
          std::string want = expected;
          if (std::string(tool) == "kdig" && want == "flags: qr aa") want = "Flags: qr aa";
          EXPECT_NE(out.find(want), std::string::npos) << "missing \"" << want << "\" in:\n" << out;
        }
      }
    }
  }
  EXPECT_GE(server->Meters().Get(DnsMeter::A), 8u);
}

TEST_F(DnsServerTest, LongUdpReplyIsCutAtARecordWithTcAndRetriedOverTcp) {
  if (!HaveTool("dig") || !HaveTool("kdig")) GTEST_SKIP() << "dig or kdig is not installed";
  Serve();
  std::string cut, retried, kdigRetried;
  WithClient([&] {
    cut = Dig("dig", "big.test A +notcp +ignore +noedns");
    retried = Dig("dig", "big.test A +notcp +noedns +short");
    kdigRetried = Dig("kdig", "big.test A +noedns +short");
  });
  EXPECT_NE(cut.find("flags: qr aa tc"), std::string::npos) << cut;
  // dig warns about a malformed message when a record is cut in the middle.
  EXPECT_EQ(cut.find("malformed"), std::string::npos) << cut;
  EXPECT_EQ(cut.find("ANSWER: 60"), std::string::npos) << cut;
  EXPECT_NE(kdigRetried.find("truncated reply"), std::string::npos) << kdigRetried;
  for (const std::string* out : {&retried, &kdigRetried}) {
    SCOPED_TRACE(out == &retried ? "dig" : "kdig");
    size_t records = 0;
    for (size_t at = out->find("10.0."); at != std::string::npos; at = out->find("10.0.", at + 1)) ++records;
    EXPECT_EQ(records, 60u) << *out;
  }
}

// Raw clients for the edge cases no stock client makes.
std::string Frame(const std::string& message) {
  std::string framed = {static_cast<char>(message.size() >> 8), static_cast<char>(message.size() & 0xFF)};
  return framed + message;
}

std::string AQuery(const std::string& name, char id = 1) {
  std::string q = {'\0', id, '\1', '\0', '\0', '\1', '\0', '\0', '\0', '\0', '\0', '\0'};
  size_t start = 0;
  while (start < name.size()) {
    size_t dot = name.find('.', start);
    size_t end = dot == std::string::npos ? name.size() : dot;
    q.push_back(static_cast<char>(end - start));
    q += name.substr(start, end - start);
    start = end + 1;
  }
  q += std::string("\0\0\1\0\1", 5);
  return q;
}

void SetReceiveTimeout(int fd, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Bytes until the peer closes (or the bound runs out).
std::string ReadUntilClosed(int fd) {
  std::string bytes;
  char buffer[4096];
  for (int i = 0; i < 100; ++i) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

TEST_F(DnsServerTest, TcpFraming) {
  Serve();
  std::string query = AQuery("www.example.test");
  struct Case {
    const char* name;
    std::vector<std::string> segments;
    size_t replies;  // framed replies before the server closes
  } cases[] = {
      {"split length and body", {Frame(query).substr(0, 1), Frame(query).substr(1, 5), Frame(query).substr(6)}, 1},
      {"two in one segment", {Frame(query) + Frame(AQuery("example.test", 2))}, 2},
      {"4096 accepted", {Frame(query + std::string(4096 - query.size(), '\0'))}, 1},
      {"4097 closes", {std::string("\x10\x01", 2) + query}, 0},
      {"zero length closes", {std::string("\0\0", 2) + Frame(query)}, 0},
      {"malformed request closes", {Frame(query.substr(0, 13)) + Frame(query)}, 0},
      {"reply then bad request", {Frame(query) + Frame("xx")}, 1},
  };
  std::vector<std::string> received;
  WithClient([&] {
    for (const Case& c : cases) {
      test::Fd fd = test::ConnectBlocking(Endpoint());
      SetReceiveTimeout(fd.Get(), 5);
      for (const std::string& segment : c.segments) test::WriteAll(fd.Get(), segment);
      // Each case ends with the server closing: the last request is bad,
      // or the client half-closes and the server sees the end.
      shutdown(fd.Get(), SHUT_WR);
      received.push_back(ReadUntilClosed(fd.Get()));
    }
  });
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string& bytes = received[i];
    size_t offset = 0, replies = 0;
    while (offset + 2 <= bytes.size()) {
      size_t length = (static_cast<uint8_t>(bytes[offset]) << 8) | static_cast<uint8_t>(bytes[offset + 1]);
      ASSERT_LE(offset + 2 + length, bytes.size());
      EXPECT_EQ(bytes[offset + 2 + 1], replies == 0 ? '\1' : '\2');  // replies in order, by id
      offset += 2 + length;
      ++replies;
    }
    EXPECT_EQ(offset, bytes.size());
    EXPECT_EQ(replies, cases[i].replies);
  }
}

TEST_F(DnsServerTest, UdpRequestSizeLimit) {
  Serve();
  std::string query = AQuery("www.example.test");
  std::vector<std::string> replies;
  WithClient([&] {
    for (size_t size : {size_t{1400}, size_t{1401}}) {
      test::Fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
      SetReceiveTimeout(fd.Get(), size == 1400 ? 5 : 1);
      SocketAddressBuffer buffer;
      socklen_t length = 0;
      sockaddr* target = ToSockaddr(Endpoint(), buffer, &length);
      std::string padded = query + std::string(size - query.size(), '\0');
      sendto(fd.Get(), padded.data(), padded.size(), 0, target, length);
      char reply[2048];
      ssize_t n = recv(fd.Get(), reply, sizeof reply, 0);
      replies.emplace_back(reply, n > 0 ? static_cast<size_t>(n) : 0);
    }
  });
  EXPECT_FALSE(replies[0].empty());
  EXPECT_TRUE(replies[1].empty());
}

TEST_F(DnsServerTest, IdleTcpConnectionIsClosedAfterTwelveSeconds) {
  Serve();
  test::Fd quiet, busy;
  auto* listener = static_cast<DnsTcpListener*>(server->FindListener("tcp:127.0.0.1"));
  std::thread client([&] {
    quiet = test::ConnectBlocking(Endpoint());
    busy = test::ConnectBlocking(Endpoint());
    Soon([this] { Quit(); });
  });
  RunLoop();
  client.join();
  ASSERT_TRUE(WaitOnLoopHere([&] { return listener->ConnectionCount() == 2; }));
  // The busy one asks every 10 seconds and stays; the quiet one goes at 12.
  std::string reply;
  WithClient([&] {
    SetReceiveTimeout(busy.Get(), 5);
    test::WriteAll(busy.Get(), Frame(AQuery("example.test")));
    reply = test::ReadCount(busy.Get(), 2);
  });
  EXPECT_EQ(reply.size(), 2u);
  clock->AdvanceMilliseconds(10000);
  WithClient([&] {
    test::WriteAll(busy.Get(), Frame(AQuery("example.test")));
    reply = test::ReadCount(busy.Get(), 2);
  });
  clock->AdvanceMilliseconds(2500);
  ASSERT_TRUE(WaitOnLoopHere([&] { return listener->ConnectionCount() == 1; }));
  SetReceiveTimeout(quiet.Get(), 5);
  char byte;
  EXPECT_EQ(recv(quiet.Get(), &byte, 1, 0), 0);
}

}  // namespace
}  // namespace bh

namespace bh {
namespace {

TEST_F(DnsServerTest, ListenersFollowTheSpecsAndAFailureIsLoggedOnce) {
  server->ApplyListenSpecs({"tcp:127.0.0.1", "udp:127.0.0.1"});
  EXPECT_EQ(server->ListenerCount(), 2u);
  // Specs that name no address open nothing.
  server->ApplyListenSpecs({"tcp:127.0.0.1", "udp:localhost", "udp:"});
  EXPECT_EQ(server->ListenerCount(), 1u);
  EXPECT_EQ(server->FindListener("udp:127.0.0.1"), nullptr);
  EXPECT_EQ(log.back(), "Stopped listening for UDP DNS requests on 127.0.0.1:" + std::to_string(port));

  // The port is taken: the failure is logged once across retries, and the
  // listener opens after the port is free again.
  test::PlainListener blocker(ParseAddress("127.0.0.2", port));
  log.clear();
  server->ApplyListenSpecs({"tcp:127.0.0.1", "tcp:127.0.0.2"});
  DnsListener* second = server->FindListener("tcp:127.0.0.2");
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->IsListening());
  EXPECT_NE(second->Error(), "");
  for (int i = 0; i < 3; ++i) {
    clock->AdvanceMilliseconds(3000);
    WaitOnLoopHere([] { return false; });  // a bounded run past the retry
  }
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("Failed to listen for TCP DNS requests on 127.0.0.2:" + std::to_string(port) +
                             " due to error: ",
                         0),
            0u)
      << log[0];
  blocker.fd.Reset();
  clock->AdvanceMilliseconds(3000);
  ASSERT_TRUE(WaitOnLoopHere([&] { return second->IsListening(); }));
  EXPECT_EQ(second->Error(), "");
  EXPECT_EQ(log.back(), "Listening for TCP DNS requests on 127.0.0.2:" + std::to_string(port));

  // Stopping and starting again.
  log.clear();
  server->SetRunning(false);
  EXPECT_FALSE(second->IsListening());
  server->SetRunning(true);
  EXPECT_TRUE(second->IsListening());
  EXPECT_EQ(log.size(), 4u);

  // An empty zone closes every listener.
  server->SetZone(DnsZoneBuild{});
  EXPECT_EQ(server->ListenerCount(), 0u);
}

TEST_F(DnsServerTest, ARebuiltZoneAnswersFromTheNextQueryOnOneConnection) {
  Serve();
  test::Fd fd;
  std::string first, second;
  auto ask = [&](std::string& reply) {
    test::WriteAll(fd.Get(), Frame(AQuery("new.example.test")));
    std::string head = test::ReadCount(fd.Get(), 2);
    size_t length = head.size() == 2 ? (static_cast<uint8_t>(head[0]) << 8) | static_cast<uint8_t>(head[1]) : 0;
    reply = test::ReadCount(fd.Get(), length);
  };
  WithClient([&] {
    fd = test::ConnectBlocking(Endpoint());
    SetReceiveTimeout(fd.Get(), 5);
    ask(first);
  });
  server->SetZone(TestBuild(ZoneText() + "domain: example.test\nsubdomain: new 192.0.2.99\n"));
  WithClient([&] { ask(second); });
  ASSERT_GT(first.size(), 3u);
  ASSERT_GT(second.size(), 3u);
  EXPECT_EQ(first[3], 3);   // NXDOMAIN before the rebuild
  EXPECT_EQ(second[3], 0);  // answered from the new zone
  EXPECT_NE(second.find(std::string("\xC0\x00\x02\x63", 4)), std::string::npos);
}

}  // namespace
}  // namespace bh

namespace bh {
namespace {

constexpr const char* kNamespaceChildVariable = "BH_DNS_NAMESPACE_CHILD";

// Runs inside the network namespace that the test below makes: the server
// keeps its default port 53 there.
TEST_F(DnsServerTest, DefaultPortInsideANetworkNamespace) {
  if (!std::getenv(kNamespaceChildVariable)) GTEST_SKIP() << "runs only inside the namespace test";
  ASSERT_EQ(std::system("ip link set lo up"), 0);
  server.reset();
  server.emplace();
  server->SetPortMapper(NoPortMapping);
  EXPECT_EQ(server->Port(), 53);
  server->SetZone(TestBuild());
  ASSERT_TRUE(server->FindListener("udp:127.0.0.1")->IsListening()) << server->FindListener("udp:127.0.0.1")->Error();
  std::string udp, tcp;
  WithClient([&] {
    udp = Capture("dig @127.0.0.1 +time=3 +tries=1 +short www.example.test A");
    tcp = Capture("kdig @127.0.0.1 +time=3 +retry=0 +tcp +short www.example.test A");
  });
  EXPECT_EQ(udp, "192.0.2.80\n");
  EXPECT_EQ(tcp, "192.0.2.80\n");
}

TEST(DnsNamespaceTest, ServesOnPort53InAUserAndNetworkNamespace) {
  if (std::system("unshare -rn true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user and network namespaces here";
  if (std::system("command -v dig >/dev/null && command -v kdig >/dev/null && command -v ip >/dev/null") != 0) {
    GTEST_SKIP() << "dig, kdig or ip is not installed";
  }
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::string command = std::string("unshare -rn env ") + kNamespaceChildVariable + "=1 '" + self +
                        "' --gtest_filter=DnsServerTest.DefaultPortInsideANetworkNamespace 2>&1";
  std::string out = Capture(command);
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
}  // namespace bh

#include <filesystem>
#include <fstream>

namespace bh {
namespace {

// A configuration folder of the test's own, removed at the end.
struct ConfigFolder {
  ConfigFolder() {
    path = std::filesystem::temp_directory_path() / ("bh-dns-" + std::to_string(getpid()) + "-" +
                                                     std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(path);
  }
  ~ConfigFolder() { std::filesystem::remove_all(path); }
  void Write(const std::string& relative, const std::string& text) {
    std::filesystem::create_directories((path / relative).parent_path());
    std::ofstream(path / relative, std::ios::binary) << text;
  }
  std::filesystem::path path;
};

TEST_F(DnsServerTest, GlobalAndSiteFilesAreReadFromTheConfigurationFolder) {
  ConfigFolder config;
  config.Write("0_settings/dns.txt", "ttl: 60\nlisten: udp:127.0.0.1\n");
  config.Write("a/0_site/settings/dns.txt", "domain: a.test 192.0.2.1");
  config.Write("0_x/0_site/settings/dns.txt", "domain: hidden.test 192.0.2.2");
  config.Write("0/0_site/settings/dns.txt", "domain: zero.test 192.0.2.3");
  std::filesystem::create_directories(config.path / "nofile");
  DnsZoneSource source;
  source.configDir = config.path.string();
  source.siteIpMode = [](const std::string&) -> std::optional<int64_t> { return 0; };
  source.hostAddresses = [] { return std::set<std::string>{}; };
  server->StartLoading(source);
  ASSERT_TRUE(WaitOnLoopHere([&] { return server->LoadCount() == 1; }));
  // Folders starting with "0_" are never sites; "0" is one.
  EXPECT_NE(server->Zone()->FindName("a.test"), nullptr);
  EXPECT_NE(server->Zone()->FindName("zero.test"), nullptr);
  EXPECT_EQ(server->Zone()->FindName("hidden.test"), nullptr);
  EXPECT_EQ(log.front(), "Loaded DNS config with 2 names and 0 SOAs");
}

TEST_F(DnsServerTest, ZoneReloadsFromTheFilesAndLogsOnlyChanges) {
  ConfigFolder config;
  // The global file has no domain line, so its listen line opens nothing.
  config.Write("0_settings/dns.txt", "listen: 127.0.0.9\n");
  config.Write("site/0_site/settings/dns.txt", "listen: udp:127.0.0.1\ndomain: site.test 192.0.2.1\nsoa: auto\n");
  DnsZoneSource source;
  source.configDir = config.path.string();
  source.siteIpMode = [](const std::string& site) -> std::optional<int64_t> {
    return site == "site" ? std::optional<int64_t>(0) : std::nullopt;
  };
  source.hostAddresses = [] { return std::set<std::string>{}; };
  server->StartLoading(source);
  ASSERT_TRUE(WaitOnLoopHere([&] { return server->LoadCount() == 1; }));
  EXPECT_EQ(log.front(), "Loaded DNS config with 1 names and 1 SOAs");
  ASSERT_NE(server->Zone()->FindName("site.test"), nullptr);
  EXPECT_NE(server->FindListener("udp:127.0.0.1"), nullptr);
  EXPECT_EQ(server->ListenerCount(), 1u);

  // Unchanged files: reloads write nothing. The next load comes 16 to 23
  // seconds after the last.
  log.clear();
  clock->AdvanceMilliseconds(15000);
  WaitOnLoopHere([] { return false; });
  EXPECT_EQ(server->LoadCount(), 1u);
  clock->AdvanceMilliseconds(8000);
  ASSERT_TRUE(WaitOnLoopHere([&] { return server->LoadCount() == 2; }));
  for (const std::string& line : log) EXPECT_EQ(line.find("Loaded DNS config"), std::string::npos) << line;

  // An edit reaches the zone at the next load, and is logged.
  config.Write("site/0_site/settings/dns.txt",
               "listen: 127.0.0.1 udp:127.0.0.1 UDP:127.0.0.1\ndomain: site.test 192.0.2.1\nsubdomain: www 192.0.2.2\n");
  clock->AdvanceMilliseconds(23000);
  ASSERT_TRUE(WaitOnLoopHere([&] { return server->LoadCount() == 3; }));
  EXPECT_NE(server->Zone()->FindName("www.site.test"), nullptr);
  EXPECT_NE(std::find(log.begin(), log.end(), "Loaded DNS config with 2 names and 0 SOAs"), log.end());
  // Specs differing only in the case of the prefix share one listener.
  EXPECT_EQ(server->ListenerCount(), 2u);

  // Stopped: no more loads.
  server->SetRunning(false);
  clock->AdvanceMilliseconds(60000);
  WaitOnLoopHere([] { return false; });
  EXPECT_EQ(server->LoadCount(), 3u);
  // Switched on again: a fresh load that logs again.
  log.clear();
  server->SetRunning(true);
  ASSERT_TRUE(WaitOnLoopHere([&] { return server->LoadCount() == 4; }));
  EXPECT_NE(std::find(log.begin(), log.end(), "Loaded DNS config with 2 names and 0 SOAs"), log.end());
}

}  // namespace
}  // namespace bh

namespace bh {
namespace {

TEST_F(DnsServerTest, RequestAndConnectionRatesPerAddress) {
  Serve();
  std::string query = AQuery("www.example.test");
  size_t udpAnswered = 0;
  size_t tcpServed = 0;
  WithClient([&] {
    test::Fd udp(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    SetReceiveTimeout(udp.Get(), 1);
    SocketAddressBuffer buffer;
    socklen_t length = 0;
    sockaddr* target = ToSockaddr(Endpoint(), buffer, &length);
    // One at a time, so that a missing answer is the limiter's.
    for (int i = 0; i < 31; ++i) {
      sendto(udp.Get(), query.data(), query.size(), 0, target, length);
      char reply[1024];
      udpAnswered += recv(udp.Get(), reply, sizeof reply, 0) > 0;
    }
    for (int i = 0; i < 11; ++i) {
      test::Fd fd = test::ConnectBlocking(Endpoint());
      SetReceiveTimeout(fd.Get(), 5);
      test::WriteAll(fd.Get(), Frame(query));
      tcpServed += test::ReadCount(fd.Get(), 2).size() == 2;
    }
  });
  EXPECT_EQ(udpAnswered, 30u);
  EXPECT_EQ(tcpServed, 10u);
}

}  // namespace
}  // namespace bh

#include "core/app/ProcessEntry.h"
#include "core/object/IChildList.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "files/path/ComponentPath.h"
#include "services/ServiceIds.h"

namespace bh {
namespace {

TEST_F(DnsServerTest, ListenersWaitForASteadyWallClock) {
  // Just after a clock step (a resume from sleep) the count starts again.
  clock->SetWallSeconds(UnixTimeNow() + 100);
  EXPECT_EQ(ClockStepCount(), 0u);
  server->SetZone(TestBuild());
  DnsListener* udp = server->FindListener("udp:127.0.0.1");
  ASSERT_NE(udp, nullptr);
  for (int second = 0; second < 3; ++second) {
    EXPECT_FALSE(udp->IsListening()) << second;
    NextSecond();
  }
  EXPECT_FALSE(udp->IsListening());
  EXPECT_EQ(udp->Error(), "") << "waiting is no failure";
  EXPECT_TRUE(log.empty());
  for (int second = 0; second < 6 && !udp->IsListening(); ++second) NextSecond();
  ASSERT_TRUE(udp->IsListening());
  EXPECT_TRUE(server->FindListener("tcp:127.0.0.1")->IsListening());
  if (!HaveTool("dig")) GTEST_SKIP() << "dig is not installed (dnsutils)";
  std::string out;
  WithClient([&] { out = Dig("dig", "www.example.test A +short +notcp"); });
  EXPECT_EQ(out, "192.0.2.80\n");
}

Value DnsKey(const char* name) { return Value(HashName(name)); }

// The DNS server as the program makes it: the "dns" service object, owned
// by the application object whose configuration folder holds the dns.txt
// files, with its listeners as child objects.
TEST_F(DnsServerTest, TheServiceObjectLoadsItsFilesAndShowsItsListenersAsChildren) {
  ConfigFolder config;
  config.Write("site/0_site/settings/dns.txt", "listen: 127.0.0.1\ndomain: site.test 192.0.2.7\nsoa: auto\n");
  InterfacePtr<IObj> appObject = ContainerObject::Create(PropertyMap(), ConstructionStack());
  CastTo<IProp>(appObject.Get())->Set(DnsKey("config_path"), Value(StringList(SplitPath(config.path.string()))));
  SetAppObject(appObject.Get());
  InterfacePtr<IObj> ports = ContainerObject::Create(PropertyMap(), ConstructionStack());
  CastTo<IProp>(ports.Get())->Set(DnsKey("starting"), Value(int32_t{1}));
  SetPortsService(ports.Get());
  InterfacePtr<IObj> sites = ContainerObject::Create(PropertyMap(), ConstructionStack());
  SetSitesService(sites.Get());
  PropertyMap siteProps;
  siteProps.Set(DnsKey("name"), Value("site"));
  siteProps.Set(DnsKey("ipmode"), Value(int32_t{0}));
  InterfacePtr<IObj> site = ContainerObject::Create(std::move(siteProps), ConstructionStack{sites});

  PropertyMap props;
  props.Set(Value(kTypeKey), Value(service::kDns));
  props.Set(DnsKey("name"), Value(service::kDns));
  InterfacePtr<IObj> object = CreateObject(*ServiceRegistry::GetFactory(service::kDns), props, ConstructionStack{appObject});
  ASSERT_TRUE(object);
  auto* config_ = static_cast<DnsZoneConfig*>(object->Cast(dns::kZoneConfigClassId));
  ASSERT_NE(config_, nullptr);
  config_->Server().SetPort(port);
  config_->Server().SetPortMapper(NoPortMapping);
  IProp& dnsProps = *CastTo<IProp>(object.Get());
  IChildList& children = *CastTo<IChildList>(object.Get());

  // Switched on while the network layer still starts: nothing is read yet.
  dnsProps.Set(DnsKey("running"), Value(int32_t{1}));
  EXPECT_EQ(dnsProps.Get(DnsKey("starting")), Value(int32_t{1}));
  NextSecond();
  EXPECT_EQ(children.Count(), 0);
  EXPECT_EQ(config_->Server().LoadCount(), 0u);
  CastTo<IProp>(ports.Get())->Set(DnsKey("starting"), Value());
  NextSecond();
  ASSERT_TRUE(WaitOnLoopHere([&] { return config_->Server().LoadCount() == 1; }));
  EXPECT_TRUE(dnsProps.Get(DnsKey("starting")).IsEmpty());

  // One child per listen spec, named by its packed address.
  ASSERT_EQ(children.Count(), 2);
  const PackedAddress address = ParseAddress("127.0.0.1", port);
  std::set<uint32_t> types;
  for (int32_t i = 0; i < children.Count(); ++i) {
    IProp& child = *CastTo<IProp>(children.GetChild(static_cast<uint32_t>(i)));
    EXPECT_EQ(child.Get(DnsKey("name")), Value(address));
    EXPECT_EQ(child.Get(DnsKey("running")), Value(int32_t{1}));
    EXPECT_TRUE(child.Get(DnsKey("error")).IsEmpty());
    types.insert(child.Get(Value(kTypeKey)).AsUInt32());
  }
  EXPECT_EQ(types, (std::set<uint32_t>{dns::kTypeUdpListener, dns::kTypeTcpListener}));
  EXPECT_EQ(config_->Server().FindListenerObject("udp:127.0.0.1"), config_->Server().FindListenerObject("UDP:127.0.0.1"));

  // The message answers a request's bytes; dig gets the same over UDP.
  const std::string reply = CastTo<IMsg>(object.Get())->Handle(DnsKey("process_query"), Value(AQuery("site.test"))).GetString();
  ASSERT_GT(reply.size(), 3u);
  EXPECT_EQ(reply[3] & 0x0F, 0);
  if (HaveTool("dig")) {
    std::string out;
    WithClient([&] { out = Dig("dig", "site.test A +short +notcp"); });
    EXPECT_EQ(out, "192.0.2.7\n");
  }

  // A listener's running property stops and starts it; a failure shows in
  // its error property and stays while it is stopped.
  IObj* tcp = config_->Server().FindListenerObject("tcp:127.0.0.1");
  ASSERT_NE(tcp, nullptr);
  CastTo<IProp>(tcp)->Set(DnsKey("running"), Value());
  EXPECT_FALSE(config_->Server().FindListener("tcp:127.0.0.1")->IsListening());
  {
    test::PlainListener blocker(address);
    CastTo<IProp>(tcp)->Set(DnsKey("running"), Value(int32_t{1}));
    EXPECT_NE(CastTo<IProp>(tcp)->Get(DnsKey("error")).GetString(), "");
    CastTo<IProp>(tcp)->Set(DnsKey("running"), Value());
    EXPECT_NE(CastTo<IProp>(tcp)->Get(DnsKey("error")).GetString(), "");
  }
  CastTo<IProp>(tcp)->Set(DnsKey("running"), Value(int32_t{1}));
  EXPECT_TRUE(CastTo<IProp>(tcp)->Get(DnsKey("error")).IsEmpty());
  EXPECT_TRUE(config_->Server().FindListener("tcp:127.0.0.1")->IsListening());

  // Switched off: the listeners stay children but stop.
  dnsProps.Set(DnsKey("running"), Value());
  EXPECT_EQ(children.Count(), 2);
  EXPECT_TRUE(CastTo<IProp>(tcp)->Get(DnsKey("running")).IsEmpty());
  EXPECT_FALSE(config_->Server().FindListener("udp:127.0.0.1")->IsListening());

  DestroyObject(object.Get());
  EXPECT_EQ(children.Count(), 0);
  object = nullptr;
  SetPortsService(nullptr);
  DestroyObject(ports.Get());
  DestroyObject(site.Get());
  SetSitesService(nullptr);
  DestroyObject(sites.Get());
  SetAppObject(nullptr);
  DestroyObject(appObject.Get());
}

}  // namespace
}  // namespace bh

namespace bh {
namespace {

TEST(DnsConnectionSlotsTest, PlacesPerKeyAndCounterComeBackWithTheirRelease) {
  ConnectionSlots slots({1, 2, 3, 4});
  ConnectionSlots::Release first = slots.Acquire("a")();
  // The first counter holds one place per key: a second is refused, while
  // another key and the last counter alone still have room.
  EXPECT_FALSE(slots.Acquire("a"));
  ASSERT_TRUE(slots.Acquire("b"));
  ConnectionSlots::Release lastOnly = slots.AcquireOne(3, "a")();
  EXPECT_EQ(slots.Count(0, "a"), 1u);
  EXPECT_EQ(slots.Count(3, "a"), 2u);
  // Asking takes nothing; only running the answer does.
  EXPECT_EQ(slots.Count(0, "b"), 0u);
  first();
  EXPECT_EQ(slots.Count(0, "a"), 0u);
  EXPECT_EQ(slots.Count(3, "a"), 1u);
  EXPECT_TRUE(slots.Acquire("a"));
  lastOnly();
  EXPECT_EQ(slots.Count(3, "a"), 0u);
  for (int i = 0; i < 4; ++i) slots.AcquireOne(3, "c")();
  EXPECT_FALSE(slots.AcquireOne(3, "c"));
}

TEST_F(DnsServerTest, OnlyAListenerReachableFromOutsideMapsItsPortAndKeepsTheMappingUntilStopped) {
  std::vector<std::pair<PackedAddress, uint32_t>> asked;
  int givenBack = 0;
  server->SetPortMapper([&](const PackedAddress& address, uint32_t protocol) {
    asked.emplace_back(address, protocol);
    return std::function<void()>([&] { ++givenBack; });
  });
  server->ApplyListenSpecs({"udp:127.0.0.1", "udp:0.0.0.0", "tcp:0.0.0.0"});
  ASSERT_TRUE(server->FindListener("udp:0.0.0.0")->IsListening());
  ASSERT_EQ(asked.size(), 2u);
  std::set<uint32_t> protocols{asked[0].second, asked[1].second};
  EXPECT_EQ(protocols, (std::set<uint32_t>{HashName("udp"), HashName("tcp")}));
  EXPECT_EQ(asked[0].first, ParseAddress("0.0.0.0", port));
  server->SetRunning(false);
  EXPECT_EQ(givenBack, 2);
  server->SetRunning(true);
  EXPECT_EQ(asked.size(), 4u);
  server->ApplyListenSpecs({"udp:127.0.0.1"});
  EXPECT_EQ(givenBack, 4);
}

}  // namespace
}  // namespace bh

namespace bh {
namespace {

TEST_F(DnsServerTest, TcpConnectionsAreChildObjectsOfTheirListenerAndGoWithIt) {
  Serve();
  auto* listener = CastTo<IChildList>(server->FindListenerObject("tcp:127.0.0.1"));
  ASSERT_NE(listener, nullptr);
  test::Fd first, second;
  std::string firstReply;
  WithClient([&] {
    first = test::ConnectBlocking(Endpoint());
    second = test::ConnectBlocking(Endpoint());
    SetReceiveTimeout(first.Get(), 5);
    SetReceiveTimeout(second.Get(), 5);
    test::WriteAll(first.Get(), Frame(AQuery("www.example.test")));
    firstReply = test::ReadCount(first.Get(), 2);
  });
  EXPECT_EQ(firstReply.size(), 2u);
  ASSERT_TRUE(WaitOnLoopHere([&] { return listener->Count() == 2; }));
  for (int32_t i = 0; i < 2; ++i) {
    IProp& connection = *CastTo<IProp>(listener->GetChild(static_cast<uint32_t>(i)));
    EXPECT_EQ(connection.Get(Value(kTypeKey)), Value(ids::kDnsTcpConnection));
    EXPECT_TRUE(static_cast<bool>(connection.GetRef(Value(HashName("check_ratelimit"))).GetFunction()));
  }
  // A peer that closes takes its object with it.
  first.Reset();
  ASSERT_TRUE(WaitOnLoopHere([&] { return listener->Count() == 1; }));
  // The spec goes: the listener and its last connection are destroyed, and
  // the peer sees the close.
  server->ApplyListenSpecs({"udp:127.0.0.1"});
  EXPECT_EQ(server->FindListenerObject("tcp:127.0.0.1"), nullptr);
  char byte = 0;
  ssize_t got = -1;
  WithClient([&] { got = recv(second.Get(), &byte, 1, 0); });
  EXPECT_EQ(got, 0);
}

}  // namespace
}  // namespace bh
