#include "net/tls/DtlsSrtpSession.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "net/tls/TlsContext.h"

namespace bh {
namespace {

// An OpenSSL DTLS client over memory buffers, exchanging datagrams with the
// session in the test's own bounded loop.
class DtlsClient {
 public:
  explicit DtlsClient(const char* profiles) {
    ctx_ = SSL_CTX_new(DTLS_client_method());
    ssl_ = SSL_new(ctx_);
    SSL_set_tlsext_use_srtp(ssl_, profiles);
    SSL_set_options(ssl_, SSL_OP_NO_QUERY_MTU);
    SSL_set_mtu(ssl_, 1200);
    SSL_set_bio(ssl_, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_connect_state(ssl_);
  }
  ~DtlsClient() {
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
  }
  bool Step() { return SSL_do_handshake(ssl_) == 1; }
  void Give(const std::string& bytes) { BIO_write(SSL_get_rbio(ssl_), bytes.data(), static_cast<int>(bytes.size())); }
  std::string Take() {
    BIO* out = SSL_get_wbio(ssl_);
    std::string bytes(BIO_ctrl_pending(out), '\0');
    if (!bytes.empty()) BIO_read(out, bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
  }
  std::string Export() {
    std::string keys(60, '\0');
    static const char label[] = "EXTRACTOR-dtls_srtp";
    if (SSL_export_keying_material(ssl_, reinterpret_cast<unsigned char*>(keys.data()), keys.size(), label,
                                   sizeof label - 1, nullptr, 0, 0) != 1) {
      return {};
    }
    return keys;
  }

 private:
  SSL_CTX* ctx_;
  SSL* ssl_;
};

class DtlsSrtpSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    credentials_ = new CertificateAndKey(MakeSelfSignedCertificate("XX", "Media", "dtls.test", 7));
  }
  static void TearDownTestSuite() { delete credentials_; }

  // Runs the handshake to its end; false when it does not finish in a few flights.
  static bool Handshake(IDTLSSession& server, DtlsClient& client) {
    bool serverDone = false, clientDone = false;
    for (int flight = 0; flight < 10 && !(serverDone && clientDone); ++flight) {
      clientDone = client.Step() || clientDone;
      std::string toServer = client.Take();
      if (!toServer.empty()) serverDone = server.Receive(toServer) == 1;
      std::string toClient = server.TakeOutgoing();
      if (!toClient.empty()) client.Give(toClient);
    }
    return serverDone && clientDone;
  }

  static CertificateAndKey* credentials_;
};
CertificateAndKey* DtlsSrtpSessionTest::credentials_ = nullptr;

TEST_F(DtlsSrtpSessionTest, ExportsTheKeysTheClientDerives) {
  struct Case {
    const char* profiles;
    char tagLength;
  };
  for (const Case& c : {Case{"SRTP_AES128_CM_SHA1_80", 80}, Case{"SRTP_AES128_CM_SHA1_32", 32}}) {
    SCOPED_TRACE(c.profiles);
    InterfacePtr<IDTLSSession> server = CreateDtlsSrtpSession(*credentials_);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->TakeOutgoing(), "");
    EXPECT_EQ(server->ExportSrtpKeys(), "");
    DtlsClient client(c.profiles);
    ASSERT_TRUE(Handshake(*server, client));
    std::string keys = server->ExportSrtpKeys();
    ASSERT_EQ(keys.size(), 61u);
    EXPECT_EQ(keys.back(), c.tagLength);
    EXPECT_EQ(keys.substr(0, 60), client.Export());
    EXPECT_EQ(server->Receive(std::string("\x17\xfe\xfd", 3)), 1);
    EXPECT_EQ(server->Reserved(), 0);
  }
}

TEST_F(DtlsSrtpSessionTest, NoProfileNoKeys) {
  InterfacePtr<IDTLSSession> server = CreateDtlsSrtpSession(*credentials_);
  ASSERT_TRUE(server);
  DtlsClient client("SRTP_AEAD_AES_128_GCM");
  ASSERT_TRUE(Handshake(*server, client));
  EXPECT_EQ(server->ExportSrtpKeys(), "");
}

TEST_F(DtlsSrtpSessionTest, UnusableCredentialsMakeNoSession) {
  CertificateAndKey other = MakeSelfSignedCertificate("XX", "Media", "other.test", 8);
  EXPECT_FALSE(CreateDtlsSrtpSession(CertificateAndKey{credentials_->certificates, other.privateKey}));
  EXPECT_FALSE(CreateDtlsSrtpSession(CertificateAndKey{{"junk"}, credentials_->privateKey}));
  EXPECT_FALSE(CreateDtlsSrtpSession(CertificateAndKey{}));
}

TEST_F(DtlsSrtpSessionTest, AFlightStartsTheRetransmitTimer) {
  InterfacePtr<IDTLSSession> ref = CreateDtlsSrtpSession(*credentials_);
  auto* server = static_cast<DtlsSrtpSession*>(ref.Get());
  DtlsClient client("SRTP_AES128_CM_SHA1_80");
  client.Step();
  server->Receive(client.Take());
  std::string flight = server->TakeOutgoing();
  ASSERT_FALSE(flight.empty());
  EXPECT_GT(server->RetransmitDelayNanoseconds(), 0);
  // The timer has not run out yet: nothing is resent.
  server->HandleTimeout();
  EXPECT_EQ(server->TakeOutgoing(), "");
}

}  // namespace
}  // namespace bh

namespace bh {
namespace {

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The openssl command line client derives the same SRTP keys as our server.
TEST(DtlsSrtpSessionPeerTest, OpensslClientExportsTheSameKeys) {
  CertificateAndKey credentials = MakeSelfSignedCertificate("XX", "Media", "dtls.test", 9);
  InterfacePtr<IDTLSSession> server = CreateDtlsSrtpSession(credentials);
  ASSERT_TRUE(server);
  int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(udp, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(udp, reinterpret_cast<sockaddr*>(&address), &length);
  std::string command = "openssl s_client -dtls1_2 -connect 127.0.0.1:" +
                        std::to_string(ntohs(address.sin_port)) +
                        " -use_srtp SRTP_AES128_CM_SHA1_80 -keymatexport EXTRACTOR-dtls_srtp -keymatexportlen 60 "
                        "</dev/null 2>/dev/null";
  FILE* client = popen(command.c_str(), "r");
  if (!client) GTEST_SKIP() << "openssl cannot be started";
  bool finished = false;
  for (int i = 0; i < 50 && !finished; ++i) {
    pollfd p{udp, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[4096];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ssize_t n = recvfrom(udp, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n <= 0) continue;
    finished = server->Receive(std::string(buffer, static_cast<size_t>(n))) == 1;
    std::string out = server->TakeOutgoing();
    if (!out.empty()) {
      sendto(udp, out.data(), out.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }
  std::string output;
  char chunk[1024];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, client)) > 0) output.append(chunk, got);
  pclose(client);
  close(udp);
  ASSERT_TRUE(finished);
  std::string keys = server->ExportSrtpKeys();
  ASSERT_EQ(keys.size(), 61u);
  EXPECT_NE(output.find("Keying material: " + Hex(keys.substr(0, 60))), std::string::npos) << output;
}

}  // namespace
}  // namespace bh
