// A whole order against pebble, the ACME test server, started on loopback
// with a TLS certificate of the test's own: account, order, the http-01
// challenge answered by the client through a loopback web server (pebble
// validates it for real), finalize, download, storage; then the renewal
// when the clock nears the certificate's end.
#include <signal.h>
#include <sys/wait.h>

#include <dirent.h>

#include <chrono>
#include <regex>

#include "base/text/NumberText.h"
#include "crypto/Certificate.h"
#include "net/http/HttpServerHandle.h"
#include "net/tls/TlsSession.h"
#include "tests/net/NetTestSupport.h"
#include "tests/services/acme/AcmeFixture.h"
#include "web/front/CertificateHolder.h"
#include "web/site/RecordText.h"

namespace bh::test {
namespace {

std::string RunText(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

std::vector<std::string> FolderNames(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

class AcmePebbleTest : public AcmeClientFixture {
 protected:
  void SetUp() override {
    if (RunText("command -v pebble").empty()) GTEST_SKIP() << "pebble is not installed (Debian package \"pebble\")";
    // Pebble's own listener needs a certificate the client trusts.
    const std::string command = "cd '" + config +
                                "' && timeout 60 openssl req -x509 -newkey rsa:2048 -noenc -days 2 -subj "
                                "'/O=acme test " +
                                std::to_string(getpid()) +
                                "/CN=127.0.0.1' -addext subjectAltName=IP:127.0.0.1 -keyout pebble-key.pem "
                                "-out pebble-cert.pem >/dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0);
    ASSERT_TRUE(AddTrustedRootPem(ReadFile(config + "/pebble-cert.pem")));

    const PackedAddress web = StartChallengeServer();
    ASSERT_FALSE(web.empty());
    acmePort = PackedPort(ClosedLoopbackPort());
    managementPort = PackedPort(ClosedLoopbackPort());
    const uint16_t tlsPort = PackedPort(ClosedLoopbackPort());
    WriteText(config + "/pebble.json",
              "{\"pebble\": {\"listenAddress\": \"127.0.0.1:" + std::to_string(acmePort) +
                  "\", \"managementListenAddress\": \"127.0.0.1:" + std::to_string(managementPort) +
                  "\", \"certificate\": \"" + config + "/pebble-cert.pem\", \"privateKey\": \"" + config +
                  "/pebble-key.pem\", \"httpPort\": " + std::to_string(PackedPort(web)) +
                  ", \"tlsPort\": " + std::to_string(tlsPort) + ", \"ocspResponderURL\": \"\", " +
                  "\"externalAccountBindingRequired\": false}}\n");
    const std::string start = "cd '" + config +
                              "' && PEBBLE_VA_NOSLEEP=1 PEBBLE_WFE_NONCEREJECT=0 PEBBLE_AUTHZREUSE=0 "
                              "timeout 600 pebble -config pebble.json >pebble.log 2>&1 </dev/null & echo $!";
    pebblePid = static_cast<pid_t>(std::atoi(RunText(start).c_str()));
    ASSERT_GT(pebblePid, 0);
    // Wait until pebble accepts connections, bounded in real time: on a busy
    // machine it takes seconds to start.
    bool up = false;
    const auto limit = std::chrono::steady_clock::now() + test::kPatience;
    while (!up && std::chrono::steady_clock::now() < limit) {
      up = static_cast<bool>(ConnectBlocking(ParseAddress("127.0.0.1", acmePort)));
      if (!up) usleep(20000);
    }
    ASSERT_TRUE(up) << ReadFile(config + "/pebble.log");
  }
  void TearDown() override {
    if (pebblePid > 0) {
      kill(pebblePid, SIGTERM);
      waitpid(pebblePid, nullptr, 0);
    }
  }

  static std::string Text(const PropertyMap& map, const char* name) { return map.GetByName(name).GetString(); }
  std::string Log() { return SiteFile("localhost", "logs/acme.txt"); }
  PropertyMap State() { return ParseNameValueLines(SiteFile("localhost", "storage/acme.txt")); }
  size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // Serves HTTPS on loopback with the site's certificate files, the way
  // the site makes its TLS context of them, and answers what `openssl
  // s_client` says of the connection, checked against pebble's root.
  std::string ServeToOpensslClient(const std::string& https) {
    TlsContextRef context = MakeCertificateContext(ReadFile(https + "public.pem"), ReadFile(https + "private.pem"));
    EXPECT_TRUE(context);
    if (!context) return std::string();
    RunText("curl -sk https://127.0.0.1:" + std::to_string(managementPort) + "/roots/0 > '" + config + "/root.pem'");
    ListenResult listen = TcpListen(ParseAddress("127.0.0.1", 0));
    EXPECT_TRUE(listen.listener);
    if (!listen.listener) return std::string();
    const uint16_t port = PackedPort(listen.listener->GetLocalAddress());
    HttpServerStop stop = StartHttpServer(
        listen.listener,
        [context](InterfacePtr<ISocket> socket, HttpWrapCompletion completion) -> HttpWrapCancel {
          InterfacePtr<IStrmSocket> plain = WrapObject(ReadGateSocket::Create(InterfacePtr<IBufferedSocket>(socket)));
          return AcceptTls(std::move(plain), context, nullptr,
                           [completion](InterfacePtr<IStrmSocket> stream, NetErrorCode code) {
                             completion(code, code == 0 ? std::move(stream) : nullptr);
                           });
        },
        [](HttpRequestHead, HttpRespondFunction respond) { respond(200, {}, "hello", nullptr, nullptr); }, nullptr, 0);
    std::string output;
    std::thread peer([&] {
      output = RunText("printf 'GET / HTTP/1.0\\r\\n\\r\\n' | timeout 20 openssl s_client -connect 127.0.0.1:" +
                       std::to_string(port) + " -servername localhost -verify_hostname localhost -CAfile '" + config +
                       "/root.pem' -verify_return_error -ign_eof 2>&1");
      PostToMainThread([] { GetApplication().GetMessageQueue().PostQuit(0); });
    });
    Watchdog watchdog(GetApplication().GetMessageQueue(), std::chrono::seconds(60));
    GetApplication().RunMainLoop();
    peer.join();
    stop();
    return output;
  }

  uint16_t acmePort = 0;
  uint16_t managementPort = 0;
  pid_t pebblePid = 0;
};

TEST_F(AcmePebbleTest, ObtainsACertificateAndRenewsItNearItsEnd) {
  AcmeTestSite* site = AddSite("localhost", ("server_url: https://127.0.0.1:" + std::to_string(acmePort) +
                                             "/dir\ncontact_email: admin@example.org\n")
                                                .c_str());
  Client().Set(Value(acme::kRunning), Value(int32_t{1}));
  const auto issued = [&](size_t n) {
    // Until the run has ended: its last step saves the state.
    return [&, n] {
      const bool ended = Client().Get(Value(acme::kUpdatingHost)).IsEmpty();
      return ended && (Count(Log(), "saved new cert OK") >= n || !Text(State(), "last_error").empty());
    };
  };
  ASSERT_TRUE(Drive(issued(1), 1200)) << Log() << ReadFile(config + "/pebble.log");
  ASSERT_EQ(Count(Log(), "saved new cert OK"), 1u) << Log() << ReadFile(config + "/pebble.log");

  // Pebble fetched the key authorization from our web server. The client
  // says so only when the fetch came before its next look at the
  // challenge; when pebble fetched and validated between two looks, the
  // look finds the challenge valid straight away.
  EXPECT_GE(challengeRequests, 1);
  EXPECT_TRUE(Log().find("responded to challenge") != std::string::npos ||
              Log().find("\"status\": \"valid\"") != std::string::npos)
      << Log();
  // The certificate names the host, its key is the private.pem beside it,
  // and both the key and the state with the account key are private.
  const std::string https = config + "/localhost/0_site/https/";
  const std::string subject = RunText("openssl x509 -in '" + https + "public.pem' -noout -ext subjectAltName 2>&1");
  EXPECT_NE(subject.find("DNS:localhost"), std::string::npos) << subject;
  const std::string certModulus = RunText("openssl x509 -in '" + https + "public.pem' -noout -modulus");
  EXPECT_EQ(certModulus, RunText("openssl rsa -in '" + https + "private.pem' -noout -modulus 2>/dev/null"));
  EXPECT_EQ(certModulus.rfind("Modulus=", 0), 0u);
  EXPECT_EQ(FileMode(https + "private.pem"), 0600u);
  EXPECT_EQ(FileMode(config + "/localhost/0_site/storage/acme.txt"), 0600u);
  EXPECT_EQ(site->reloads, 1);
  const PropertyMap state = State();
  EXPECT_EQ(Text(state, "fail_count"), "");
  EXPECT_NE(ParseUInt64(Text(state, "last_issue")), 0u);
  EXPECT_EQ(Text(state, "account_location").rfind("https://127.0.0.1:" + std::to_string(acmePort) + "/", 0), 0u);
  // No secret reaches the log: neither the account key nor the
  // certificate key.
  const std::string log = Log();
  const std::string accountKey = Text(state, "acct_rsa_key");
  const size_t privatePart = accountKey.find(',', accountKey.find(',') + 1) + 1;
  ASSERT_GT(privatePart, 1u);
  EXPECT_EQ(log.find(accountKey.substr(privatePart, 40)), std::string::npos);
  EXPECT_EQ(log.find("PRIVATE KEY"), std::string::npos);
  for (const std::string& name : FolderNames(https)) EXPECT_EQ(name.rfind("old_", 0), std::string::npos) << name;
  const std::string served = ServeToOpensslClient(https);
  EXPECT_NE(served.find("Verify return code: 0 (ok)"), std::string::npos) << served;
  EXPECT_NE(served.find("hello"), std::string::npos) << served;

  // 29 days before the end, inside the 30-day window: a new certificate
  // with a new key, the old pair kept under time-stamped names.
  const CertificateInfo first = ParseCertificate(ReadFile(https + "public.pem"));
  const std::string firstKey = ReadFile(https + "private.pem");
  clock->SetWallSeconds(static_cast<uint64_t>(first.notAfter - 29 * 86400));
  ASSERT_TRUE(Drive(issued(2), 3600)) << Log().substr(Log().size() > 3000 ? Log().size() - 3000 : 0);
  ASSERT_EQ(Count(Log(), "saved new cert OK"), 2u) << Log();
  EXPECT_NE(Log().find("Existing cert for localhost will expire soon, starting update"), std::string::npos);
  EXPECT_NE(ReadFile(https + "private.pem"), firstKey);
  EXPECT_EQ(site->reloads, 2);
  const std::regex stamped("old_[0-9]{13}_(public|private)\\.pem");
  int olds = 0;
  for (const std::string& name : FolderNames(https)) {
    if (name.rfind("old_", 0) != 0) continue;
    ++olds;
    EXPECT_TRUE(std::regex_match(name, stamped)) << name;
    if (name.find("private") != std::string::npos) {
      EXPECT_EQ(ReadFile(https + name), firstKey);
    }
  }
  EXPECT_EQ(olds, 2);
  // The stored account was used again: one account creation per run, the
  // same location.
  EXPECT_EQ(Text(State(), "account_location"), Text(state, "account_location"));
}

}  // namespace
}  // namespace bh::test
