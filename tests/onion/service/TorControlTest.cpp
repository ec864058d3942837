// The control-port exchange with an external tor: SAFECOOKIE with the
// server's proof checked, plain cookie authentication, the key sent only
// after authentication, reply lines in pieces, the control endpoint rule,
// and a real tor that adds the service and names the address we compute.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/text/HexEncode.h"
#include "crypto/Digest.h"
#include "crypto/curve25519/Ed25519Keys.h"
#include "net/address/PackedAddress.h"
#include "onion/client/OnionAddress.h"
#include "onion/service/ExternalPublication.h"
#include "onion/service/TorControl.h"
#include "tests/net/NetTestSupport.h"

namespace bh {
namespace {

const std::string kTcCookie(32, '\x5a');
const std::string kTcNonce(32, '\x11');
const std::string kTcServerNonce(32, '\x22');
const std::string kTcKey = [] {
  std::string key(32, '\x07');
  key[0] = static_cast<char>(key[0] & 0xf8);
  key[31] = static_cast<char>((key[31] & 0x7f) | 0x40);
  return key;
}();

ControlExchange TcExchange(uint16_t port = 4321) {
  return ControlExchange(kTcCookie, kTcKey, [port](NetErrorCode&) { return port; }, kTcNonce);
}

std::string TcChallengeReply(const std::string& serverHash) {
  return "250 AUTHCHALLENGE SERVERHASH=" + HexEncode(serverHash) + " SERVERNONCE=" + HexEncode(kTcServerNonce) +
         "\r\n";
}

TEST(TorControlTest, SafeCookieChecksTheServerBeforeAnsweringAndSendsTheKeyLast) {
  ControlExchange exchange = TcExchange();
  EXPECT_EQ(exchange.Begin(), "PROTOCOLINFO 1\r\n");
  // The reply in pieces: nothing happens before the last line is complete.
  EXPECT_EQ(exchange.Feed("250-PROTOCOLINFO 1\r\n250-AUTH METHODS=COOKIE,SAFECOOKIE COOKIEFILE=\"/x\"\r\n25"), "");
  EXPECT_EQ(exchange.Feed("0-VERSION Tor=\"0.4.9\"\r\n250 O"), "");
  EXPECT_EQ(exchange.Feed("K\r\n"), "AUTHCHALLENGE SAFECOOKIE " + HexEncode(kTcNonce) + "\r\n");
  const std::string proof = SafeCookieClientHash(kTcCookie, kTcNonce, kTcServerNonce);
  EXPECT_EQ(exchange.Feed(TcChallengeReply(SafeCookieServerHash(kTcCookie, kTcNonce, kTcServerNonce))),
            "AUTHENTICATE " + HexEncode(proof) + "\r\n");
  EXPECT_EQ(exchange.GetState(), ControlExchange::kAuthenticating);
  EXPECT_EQ(exchange.Feed("\t 250 ok\r\n"),
            "ADD_ONION ED25519-V3:" + AddOnionKeyBlob(kTcKey) + " Port=80,127.0.0.1:4321\r\n");
  EXPECT_EQ(exchange.Feed("250-serviceid=abc\r\n250 OK\r\n"), "");
  EXPECT_EQ(exchange.GetState(), ControlExchange::kPublished);
  EXPECT_EQ(exchange.ServiceId(), "abc");
}

TEST(TorControlTest, AServerThatCannotProveTheCookieNeverSeesTheKey) {
  ControlExchange exchange = TcExchange();
  exchange.Begin();
  std::string sent = exchange.Feed("250-AUTH METHODS=SAFECOOKIE\r\n250 OK\r\n");
  std::string wrong = SafeCookieServerHash(std::string(32, '\x5b'), kTcNonce, kTcServerNonce);
  sent += exchange.Feed(TcChallengeReply(wrong));
  sent += exchange.Feed("250 OK\r\n");
  EXPECT_EQ(exchange.GetState(), ControlExchange::kFailed);
  EXPECT_EQ(sent.find("AUTHENTICATE"), std::string::npos);
  EXPECT_EQ(sent.find("ADD_ONION"), std::string::npos);
}

TEST(TorControlTest, RepliesBeforePublicationFailOrAreIgnored) {
  struct Case {
    const char* methods;
    const char* reply;  // to the authentication
    ControlExchange::State state;
    bool keySent;
  };
  const Case cases[] = {
      {"COOKIE", "250 OK", ControlExchange::kPublishing, true},
      {"COOKIE", "515 Authentication failed", ControlExchange::kFailed, false},
      {"COOKIE", "251 OK", ControlExchange::kAuthenticating, false},
      {"COOKIE", "250OK", ControlExchange::kAuthenticating, false},
      {"NULL", "250 OK", ControlExchange::kPublishing, true},
      {"HASHEDPASSWORD", "250 OK", ControlExchange::kFailed, false},
  };
  for (const Case& c : cases) {
    ControlExchange exchange = TcExchange();
    exchange.Begin();
    std::string sent = exchange.Feed("250-AUTH METHODS=" + std::string(c.methods) + "\r\n250 OK\r\n");
    if (std::string(c.methods) == "COOKIE") {
      EXPECT_EQ(sent, "AUTHENTICATE " + HexEncode(kTcCookie) + "\r\n");
    }
    sent += exchange.Feed(std::string(c.reply) + "\r\n");
    EXPECT_EQ(exchange.GetState(), c.state) << c.methods << " / " << c.reply;
    EXPECT_EQ(sent.find("ADD_ONION") != std::string::npos, c.keySent) << c.methods << " / " << c.reply;
  }
}

TEST(TorControlTest, ListenerFailureAndOverlongLinesEndTheExchange) {
  ControlExchange failing(kTcCookie, kTcKey, [](NetErrorCode& code) -> uint16_t {
    code = 10048;
    return 0;
  });
  failing.Begin();
  failing.Feed("250-AUTH METHODS=COOKIE\r\n250 OK\r\n");
  EXPECT_EQ(failing.Feed("250 OK\r\n"), "");
  EXPECT_EQ(failing.GetState(), ControlExchange::kFailed);
  EXPECT_EQ(failing.Error(), 10048u);

  ControlExchange flooded = TcExchange();
  flooded.Begin();
  flooded.Feed(std::string(ControlExchange::kMaxLine + 1, 'x'));
  EXPECT_EQ(flooded.GetState(), ControlExchange::kFailed);
}

TEST(TorControlTest, KeyBlobEndpointRuleAndStateTexts) {
  const std::string blob = AddOnionKeyBlob(kTcKey);
  EXPECT_EQ(blob.size(), 88u);
  EXPECT_EQ(blob.substr(86), "==");

  EXPECT_TRUE(ControlEndpointAllowed(ParseAddress("127.0.0.1", 9051), false));
  EXPECT_TRUE(ControlEndpointAllowed(ParseAddress("127.3.2.1", 9051), false));
  EXPECT_TRUE(ControlEndpointAllowed(ParseAddress("::1", 9051), false));
  EXPECT_FALSE(ControlEndpointAllowed(ParseAddress("192.168.1.5", 9051), false));
  EXPECT_TRUE(ControlEndpointAllowed(ParseAddress("192.168.1.5", 9051), true));
  EXPECT_FALSE(ControlEndpointAllowed(PackedAddress(), true));

  EXPECT_STREQ(OnionStateText(10), "Looking up HSDirs");
  EXPECT_STREQ(OnionStateText(100), "Looking up HSDirs");
  EXPECT_STREQ(OnionStateText(150), "Setting up introduction points");
  EXPECT_STREQ(OnionStateText(0), "Connecting");
}

// A tor of its own, with no network: it answers on its control port only.
class TorControlLiveTest : public test::NetLoopTest {
 protected:
  void SetUp() override {
    if (system("command -v tor >/dev/null 2>&1") != 0) GTEST_SKIP() << "tor is not installed (package tor)";
    char pattern[] = "/tmp/bh-torctl-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    chmod(dir_.c_str(), 0700);
    control_ = test::ClosedLoopbackPort();
    std::ofstream(dir_ + "/empty.torrc").flush();
    std::ofstream(dir_ + "/torrc") << "DataDirectory " << dir_ << "/data\nSocksPort 0\nDisableNetwork 1\n"
                                   << "ControlPort " << FormatEndpoint(control_) << "\nCookieAuthentication 1\n"
                                   << "PidFile " << dir_ << "/pid\nLog notice file " << dir_ << "/notice.log\n"
                                   << "__OwningControllerProcess " << getpid() << "\n";
    ASSERT_EQ(system(("tor -f " + dir_ + "/torrc --defaults-torrc " + dir_ + "/empty.torrc --RunAsDaemon 1 "
                      ">/dev/null 2>&1")
                         .c_str()),
              0);
    for (int i = 0; i < 400 && !test::ConnectBlocking(control_); ++i) usleep(50000);
  }
  void TearDown() override {
    // Records end in a task of their own.
    Soon([this] { Soon([this] { Quit(); }); });
    RunLoop();
    std::ifstream pidFile(dir_ + "/pid");
    long pid = 0;
    if (pidFile >> pid && pid > 0) kill(static_cast<pid_t>(pid), SIGTERM);
    if (!dir_.empty()) system(("rm -rf " + dir_).c_str());
  }
  std::string dir_;
  PackedAddress control_;
};

TEST_F(TorControlLiveTest, TorAddsTheServiceUnderTheAddressOfOurKey) {
  std::optional<NetErrorCode> result;
  std::string serviceId;
  std::function<void()> cancel;
  Soon([&] {
    cancel = PublishExternally({control_, dir_ + "/data/control_auth_cookie", false}, kTcKey,
                               {[&](NetErrorCode code, const std::string& id) {
                                  result = code;
                                  serviceId = id;
                                  Quit();
                                },
                                nullptr, nullptr});
  });
  RunLoop();
  ASSERT_EQ(result, std::optional<NetErrorCode>(0));
  EXPECT_EQ(serviceId, OnionLabelFromKey(Ed25519PublicKey(kTcKey)));
  Soon([&] {
    cancel();
    Quit();
  });
  RunLoop();
}

TEST_F(TorControlLiveTest, AMissingCookieFailsBeforeAnyConnection) {
  std::optional<NetErrorCode> result;
  Soon([&] {
    PublishExternally({control_, dir_ + "/no-such-cookie", false}, kTcKey,
                      {[&](NetErrorCode code, const std::string&) {
                         result = code;
                         Quit();
                       },
                       nullptr, nullptr});
  });
  RunLoop();
  EXPECT_EQ(result, std::optional<NetErrorCode>(0x1001100E));
}

}  // namespace
}  // namespace bh
