#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "base/text/BaseEncoding.h"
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

// Our client against the openssl command line server.
class TlsSessionPeerTest : public test::NetLoopTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new CertificateAndKey(MakeSelfSignedCertificate("XX", "Peer", "peer.test", 3));
    AddTrustedRootPem(PemBlock("CERTIFICATE", server_->certificates[0]));
  }
  static void TearDownTestSuite() { delete server_; }

  void SetUp() override {
    const CertificateAndKey& server = *server_;
    folder_ = std::string(getenv("HOME")) + "/";
    std::ofstream(folder_ + "peer-cert.pem") << PemBlock("CERTIFICATE", server.certificates[0]);
    std::ofstream(folder_ + "peer-key.pem") << PemBlock("RSA PRIVATE KEY", server.privateKey);
    address_ = test::ClosedLoopbackPort();
    std::string command = "openssl s_server -www -accept " + std::to_string(PackedPort(address_)) +
                          " -cert " + folder_ + "peer-cert.pem -key " + folder_ + "peer-key.pem -servername peer.test -servername_fatal"
                          " -cert2 " + folder_ + "peer-cert.pem -key2 " + folder_ + "peer-key.pem >" + folder_ +
                          "server.log 2>&1 </dev/null & echo $!";
    FILE* started = popen(command.c_str(), "r");
    ASSERT_TRUE(started);
    if (fscanf(started, "%d", &pid_) != 1) pid_ = 0;
    pclose(started);
    ASSERT_GT(pid_, 0);
    bool listening = false;
    for (int i = 0; i < 100 && !listening; ++i) {
      listening = static_cast<bool>(test::ConnectBlocking(address_));
      if (!listening) usleep(50000);
    }
    ASSERT_TRUE(listening);
  }
  void TearDown() override {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }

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

TEST_F(TlsSessionPeerTest, WrongNameFails) { EXPECT_EQ(Connect("wrong.test"), neterr::kTlsBadData); }

// The server aborts a handshake whose server name is not its own, so a
// completed handshake shows that the name arrived as sent.
TEST_F(TlsSessionPeerTest, ServerSeesTheServerName) {
  EXPECT_EQ(Connect("peer.test"), 0u) << std::ifstream(folder_ + "server.log").rdbuf();
  EXPECT_EQ(Connect("other.test", TlsPeerCheck::kNone), neterr::kTlsBadData);
}

}  // namespace
}  // namespace bh
