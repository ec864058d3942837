#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "base/text/BaseEncoding.h"
#include "net/socket/TcpListener.h"
#include "net/socket/TcpSocket.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "net/tls/TlsSession.h"
#include "tests/net/NetTestSupport.h"

namespace bh {
namespace {

std::string PemBlock(const char* label, const std::string& der) {
  std::string b64 = Base64Encode(der);
  std::string out = std::string("-----BEGIN ") + label + "-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out + "-----END " + label + "-----\n";
}

std::string ReadFile(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// Runs a shell command and returns its output and its exit status.
std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int result = pclose(pipe);
  if (status) *status = result;
  return output;
}

// Our client against the openssl command line server.
class TlsSessionPeerTest : public test::NetLoopTest {
 protected:
  static void SetUpTestSuite() {
    // Trusted roots stay for the process: each run of the suite gets names
    // of its own, so that no earlier root with the same name is found first.
    static int run = 0;
    const std::string organisation = "Peer " + std::to_string(++run);
    server_ = new CertificateAndKey(MakeSelfSignedCertificate("XX", organisation, "peer.test", 3));
    AddTrustedRootPem(PemBlock("CERTIFICATE", server_->certificates[0]));
    const std::string folder = std::string(getenv("HOME")) + "/";
    // Certificates for an address: one naming it as an IP entry, one only in
    // its common name, which a check by address must not accept.
    const std::pair<const char*, const char*> kinds[] = {{"ip", " -addext subjectAltName=IP:127.0.0.1"}, {"cn", ""}};
    for (const auto& [name, extra] : kinds) {
      int status = -1;
      RunCommand("timeout 60 openssl req -x509 -newkey rsa:2048 -noenc -days 2 -subj '/O=" + organisation +
                     "/CN=127.0.0.1'" +
                     std::string(extra) + " -keyout " + folder + name + "-key.pem -out " + folder + name +
                     "-cert.pem 2>&1",
                 &status);
      ASSERT_EQ(status, 0);
      ASSERT_TRUE(AddTrustedRootPem(ReadFile(folder + name + "-cert.pem")));
    }
  }
  static void TearDownTestSuite() { delete server_; }

  void SetUp() override {
    folder_ = std::string(getenv("HOME")) + "/";
    std::ofstream(folder_ + "peer-cert.pem") << PemBlock("CERTIFICATE", server_->certificates[0]);
    std::ofstream(folder_ + "peer-key.pem") << PemBlock("RSA PRIVATE KEY", server_->privateKey);
  }
  void TearDown() override { StopServer(); }

  // Starts `openssl s_server` on a free loopback port with the given
  // certificate options, and waits (bounded) until it listens. It logs the
  // server name each client sends.
  void StartServer(const std::string& options) {
    StopServer();
    address_ = test::ClosedLoopbackPort();
    const std::string command = "timeout 120 stdbuf -o0 openssl s_server -www -tlsextdebug -accept " +
                                std::to_string(PackedPort(address_)) + " " + options + " >" + folder_ +
                                "server.log 2>&1 </dev/null & echo $!";
    FILE* started = popen(command.c_str(), "r");
    ASSERT_TRUE(started);
    if (fscanf(started, "%d", &pid_) != 1) pid_ = 0;
    pclose(started);
    ASSERT_GT(pid_, 0);
    bool listening = false;
    for (int i = 0; i < 200 && !listening; ++i) {
      listening = static_cast<bool>(test::ConnectBlocking(address_));
      if (!listening) usleep(50000);
    }
    ASSERT_TRUE(listening);
  }
  void StartPeerServer() {
    StartServer("-cert " + folder_ + "peer-cert.pem -key " + folder_ +
                "peer-key.pem -servername peer.test -servername_fatal -cert2 " + folder_ + "peer-cert.pem -key2 " +
                folder_ + "peer-key.pem");
  }
  void StopServer() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    pid_ = 0;
  }
  std::string ServerLog() const { return ReadFile(folder_ + "server.log"); }

  NetErrorCode Connect(const std::string& host, TlsPeerCheck check = TlsPeerCheck::kCheckHost) {
    NetErrorCode result = 1;
    Soon([&] {
      TcpConnect({}, address_, [&](InterfacePtr<IBufferedSocket> connection, NetErrorCode code) {
        if (code != 0) {
          result = code;
          Quit();
          return;
        }
        StartTls(WrapObject(connection), host, check,
                 [&](InterfacePtr<IStrmSocket> stream, NetErrorCode tls) {
                   result = tls;
                   if (stream) stream->Close();
                   Quit();
                 });
      });
    });
    RunLoop();
    return result;
  }

  static CertificateAndKey* server_;
  std::string folder_;
  PackedAddress address_;
  int pid_ = 0;
};

CertificateAndKey* TlsSessionPeerTest::server_ = nullptr;

TEST_F(TlsSessionPeerTest, WrongNameFails) {
  StartPeerServer();
  EXPECT_EQ(Connect("wrong.test"), neterr::kTlsBadData);
}

// The server aborts a handshake whose server name is not its own, and logs
// the name it was sent.
TEST_F(TlsSessionPeerTest, ServerSeesTheServerName) {
  StartPeerServer();
  EXPECT_EQ(Connect("peer.test"), 0u) << ServerLog();
  EXPECT_NE(ServerLog().find("Hostname in TLS extension: \"peer.test\""), std::string::npos) << ServerLog();
  EXPECT_EQ(Connect("other.test", TlsPeerCheck::kNone), neterr::kTlsBadData);
}

// An address is checked against the certificate's IP entries, never its
// common name, and is not sent as a server name.
TEST_F(TlsSessionPeerTest, AnAddressIsCheckedAsAnAddressAndNotSentAsAName) {
  StartServer("-cert " + folder_ + "ip-cert.pem -key " + folder_ + "ip-key.pem");
  EXPECT_EQ(Connect("127.0.0.1"), 0u) << ServerLog();
  EXPECT_EQ(ServerLog().find("Hostname in TLS extension"), std::string::npos) << ServerLog();
  StartServer("-cert " + folder_ + "cn-cert.pem -key " + folder_ + "cn-key.pem");
  EXPECT_EQ(Connect("127.0.0.1"), neterr::kTlsBadData) << ServerLog();
}

// A peer that accepts the connection and never answers: the handshake ends
// at the time-out, and the connection is closed.
TEST_F(TlsSessionPeerTest, SilentPeerTimesOut) {
  test::PlainListener silent;
  ASSERT_TRUE(silent.fd);
  NetErrorCode result = 1;
  Soon([&] {
    TcpConnect({}, silent.address, [&](InterfacePtr<IBufferedSocket> connection, NetErrorCode code) {
      ASSERT_EQ(code, 0u);
      StartTls(WrapObject(connection), "peer.test", TlsPeerCheck::kCheckHost,
               [&](InterfacePtr<IStrmSocket> stream, NetErrorCode tls) {
                 EXPECT_FALSE(stream);
                 result = tls;
                 Soon([this] { Soon([this] { Quit(); }); });
               });
      clock->Advance(uint64_t(g_sslTimeoutSeconds) * 1000000000ull + 1);
    });
  });
  RunLoop();
  EXPECT_EQ(result, neterr::kTlsTimedOut);
  // The peer got the client's hello (a handshake record), then the end.
  test::Fd accepted = silent.Accept();
  ASSERT_TRUE(accepted);
  pollfd waiting{accepted.Get(), POLLIN, 0};
  std::string received;
  char buffer[4096];
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(poll(&waiting, 1, 10000), 1);
    const ssize_t n = recv(accepted.Get(), buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, size_t(n));
  }
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received[0], '\x16');
}

// A stream user that only keeps the session open.
class IdleUser final : public IStrmSocketUser {
 public:
  void* Cast(InterfaceId id) override {
    return id == IStrmSocketUser::kId || id == ISocketUser::kId || id == IObj::kId ? this : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode) override {}
  void OnReceived(std::string&&) override {}
  void OnWritable() override {}
  uint32_t PendingOutputBytes() override { return 0; }
};

// Hands every accepted connection to our TLS server.
class AcceptingUser final : public IListeningSocketUser {
 public:
  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == ISocketUser::kId || id == IListeningSocketUser::kId
               ? static_cast<IListeningSocketUser*>(this)
               : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode) override {}
  void OnAccepted(InterfacePtr<ISocket> connection) override {
    AcceptTls(WrapObject(InterfacePtr<IBufferedSocket>(connection)), defaultContext, select,
              [this](InterfacePtr<IStrmSocket> stream, NetErrorCode code) {
                codes.push_back(code);
                if (stream) {
                  stream->SetUser(&idle);
                  sessions.push_back(std::move(stream));
                }
                if (onHandshake) onHandshake();
              });
  }
  void CloseAll() {
    for (auto& session : sessions) session->Close();
    sessions.clear();
  }

  TlsContextRef defaultContext;
  TlsServerNameSelection select;
  std::vector<NetErrorCode> codes;
  std::vector<InterfacePtr<IStrmSocket>> sessions;
  std::function<void()> onHandshake;
  IdleUser idle;
};

// The common names of the certificates `openssl s_client` printed, in the
// order the server sent them (" 0 s:C = XX, O = ..., CN = name").
std::vector<std::string> ChainNames(const std::string& output) {
  std::vector<std::string> names;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() < 5 || line[0] != ' ' || line.compare(2, 3, " s:") != 0) continue;
    const size_t cn = line.find("CN = ");
    names.push_back(cn == std::string::npos ? line : line.substr(cn + 5));
  }
  return names;
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// The openssl command line client against our server.
class TlsServerPeerTest : public test::NetLoopTest {
 protected:
  static void SetUpTestSuite() {
    named_ = new CertificateAndKey(MakeSelfSignedCertificate("XX", "Named", "named.test", 4));
    chain_ = new CertificateAndKey(MakeSelfSignedCertificate("XX", "Chain", "chain.test", 5));
    middle_ = new CertificateAndKey(MakeSelfSignedCertificate("XX", "Middle", "middle.test", 6));
  }
  static void TearDownTestSuite() {
    delete named_;
    delete chain_;
    delete middle_;
  }

  void SetUp() override {
    server_.defaultContext = MakeTlsContextFromDer(*named_).context;
    TlsContextRef chain =
        MakeTlsContextFromPem({PemBlock("CERTIFICATE", chain_->certificates[0]),
                               PemBlock("CERTIFICATE", middle_->certificates[0]),
                               PemBlock("CERTIFICATE", named_->certificates[0])},
                              PemBlock("RSA PRIVATE KEY", chain_->privateKey))
            .context;
    ASSERT_TRUE(server_.defaultContext && chain);
    server_.select = [this, chain](const std::string& name) -> TlsContextRef {
      names_.push_back(name);
      if (name == "named.test") return server_.defaultContext;
      if (name == "chain.test") return chain;
      return nullptr;
    };
    ListenResult listening = TcpListen(test::Loopback4());
    ASSERT_EQ(listening.code, 0u);
    listener_ = listening.listener;
    listener_->SetUser(&server_);
  }
  void TearDown() override {
    server_.CloseAll();
    if (listener_) listener_->Close();
  }

  // Runs `openssl s_client` with `options` against our server while the
  // loop serves it; the client ends when its input does (bounded by
  // timeout). The loop ends once the client has and our handshake answered.
  std::string RunClient(const std::string& options) {
    const std::string command = "timeout 10 openssl s_client -connect 127.0.0.1:" +
                                std::to_string(PackedPort(listener_->GetLocalAddress())) + " " + options +
                                " </dev/null 2>&1";
    std::string output;
    bool clientDone = false;
    auto quitWhenBothEnded = [&] {
      if (clientDone && !server_.codes.empty()) Quit();
    };
    server_.onHandshake = quitWhenBothEnded;
    std::thread client([&] {
      output = RunCommand(command);
      Post(app.GetNormalQueue(), [&] {
        clientDone = true;
        quitWhenBothEnded();
      });
    });
    RunLoop();
    client.join();
    server_.onHandshake = nullptr;
    return output;
  }

  static CertificateAndKey* named_;
  static CertificateAndKey* chain_;
  static CertificateAndKey* middle_;
  AcceptingUser server_;
  InterfacePtr<IListeningSocket> listener_;
  std::vector<std::string> names_;
};
CertificateAndKey* TlsServerPeerTest::named_ = nullptr;
CertificateAndKey* TlsServerPeerTest::chain_ = nullptr;
CertificateAndKey* TlsServerPeerTest::middle_ = nullptr;

TEST_F(TlsServerPeerTest, ClientGetsTheCertificateForTheNameItSends) {
  struct Case {
    const char* options;
    std::vector<std::string> chain;  // empty: the handshake is refused
    std::vector<std::string> seen;   // names our selection was asked for
  };
  const Case cases[] = {
      {"-servername named.test", {"named.test"}, {"named.test"}},
      {"-noservername", {"named.test"}, {}},
      {"-servername chain.test -showcerts", {"chain.test", "middle.test", "named.test"}, {"chain.test"}},
      {"-servername unknown.test", {}, {"unknown.test"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    names_.clear();
    server_.codes.clear();
    const std::string output = RunClient(c.options);
    EXPECT_EQ(ChainNames(output), c.chain) << output;
    EXPECT_EQ(names_, c.seen);
    ASSERT_EQ(server_.codes.size(), 1u) << output;
    if (c.chain.empty()) {
      // A name with no certificate ends the handshake with a fatal alert.
      EXPECT_NE(output.find("unrecognized name"), std::string::npos) << output;
      EXPECT_EQ(server_.codes[0], neterr::kTlsBadData);
    } else {
      EXPECT_EQ(server_.codes[0], 0u);
    }
    if (c.chain.size() > 1) {
      EXPECT_EQ(CountOf(output, "-----BEGIN CERTIFICATE-----"), c.chain.size()) << output;
    }
    server_.CloseAll();
  }
}

}  // namespace
}  // namespace bh
