#include <gtest/gtest.h>

#include "core/lifetime/RefCounted.h"
#include "net/route/ProxyClientStream.h"
#include "net/route/RoutedConnection.h"
#include "tests/net/NetTestSupport.h"
#include "tests/net/http/client/FakeStream.h"

namespace bh {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

PropertyMap Settings(uint32_t protocol, const std::string& login = {}, const std::string& password = {}) {
  PropertyMap settings;
  settings.Set(Value(kRouteProtocolKey), Value(protocol));
  if (!login.empty()) settings.Set(Value(kRouteLoginKey), Value(login));
  if (!password.empty()) settings.Set(Value(kRoutePasswordKey), Value(password));
  return settings;
}

struct HandshakeRun {
  std::string sent;
  NetErrorCode code = 1;
  bool completed = false;
  PackedAddress reported;
  PackedAddress remote;
};

// Drives one handshake over a fake proxy: the replies arrive one byte at a
// time, and the stream is flushed after each.
HandshakeRun Drive(PropertyMap settings, PackedAddress address, std::string host, int32_t port,
                   const std::string& replies, bool closeAfter = false) {
  auto* fake = new RefCounted<test::FakeStream>();
  InterfacePtr<IStrmSocket> inner(static_cast<IStrmSocket*>(fake));
  HandshakeRun run;
  InterfacePtr<IStrmSocket> kept;
  std::function<void()> cancel = StartProxyHandshake(
      inner, std::move(settings), std::move(address), std::move(host), port,
      [&](const PackedAddress& reported) { run.reported = reported; },
      [&](InterfacePtr<IStrmSocket> stream, NetErrorCode code) {
        run.completed = true;
        run.code = code;
        kept = std::move(stream);
      });
  if (fake->user_) fake->user_->OnWritable();
  for (char c : replies) {
    if (!fake->user_ || run.completed) break;
    fake->user_->OnReceived(std::string(1, c));
    if (fake->user_) fake->user_->OnWritable();
  }
  if (closeAfter && fake->user_) fake->user_->OnClosed(0);
  run.sent = fake->sent;
  if (kept) run.remote = kept->GetRemoteAddress();
  cancel();
  return run;
}

TEST(ProxyClientStreamTest, HandshakesAgainstScriptedReplies) {
  const PackedAddress target = ParseAddress("10.1.2.3", 443);
  const std::string socks5Hello = Bytes({5, 2, 0, 2});
  const std::string socks5ByName = Bytes({5, 1, 0, 3, 12}) + "example.test" + Bytes({0, 80});
  const struct Case {
    const char* name;
    PropertyMap settings;
    PackedAddress address;
    std::string host;
    std::string replies;
    std::string sent;
    NetErrorCode code;
    PackedAddress reported;
  } cases[] = {
      {"socks4 by address", Settings(kProxySocks4, "u"), target, "", Bytes({0, 0x5A, 0, 0, 0, 0, 0, 0}),
       Bytes({4, 1, 1, 0xBB, 10, 1, 2, 3}) + "u" + Bytes({0}), 0, ""},
      {"socks4a by name", Settings(kProxySocks4, "u"), "", "example.test", Bytes({0, 0x5A, 0x1F, 0x90, 10, 0, 0, 1}),
       Bytes({4, 1, 0, 80, 0, 0, 0, 1}) + "u" + Bytes({0}) + "example.test" + Bytes({0}), 0,
       ParseAddress("10.0.0.1", 8080)},
      {"socks4 rejected", Settings(kProxySocks4), target, "", Bytes({0, 0x5B, 0, 0, 0, 0, 0, 0}),
       Bytes({4, 1, 1, 0xBB, 10, 1, 2, 3, 0}), neterr::kProxyConnectionFailed, ""},
      {"socks5 bound address by name", Settings(kProxySocks5), "", "example.test",
       Bytes({5, 0}) + Bytes({5, 0, 0, 3, 4}) + "host" + Bytes({0, 80}), socks5Hello + socks5ByName, 0, ""},
      {"socks5 bound IPv4 reported", Settings(kProxySocks5), "", "example.test",
       Bytes({5, 0}) + Bytes({5, 0, 0, 1, 10, 9, 8, 7, 1, 2}), socks5Hello + socks5ByName, 0,
       ParseAddress("10.9.8.7", 258)},
      {"socks5 login", Settings(kProxySocks5, "me", "pw"), target, "",
       Bytes({5, 2}) + Bytes({1, 0}) + Bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0}),
       socks5Hello + Bytes({1, 2}) + "me" + Bytes({2}) + "pw" + Bytes({5, 1, 0, 1, 10, 1, 2, 3, 1, 0xBB}), 0, ""},
      {"socks5 bad password", Settings(kProxySocks5, "me", "pw"), target, "", Bytes({5, 2}) + Bytes({1, 1}),
       socks5Hello + Bytes({1, 2}) + "me" + Bytes({2}) + "pw", neterr::kProxyAuthFailed, ""},
      {"socks5 no method", Settings(kProxySocks5), target, "", Bytes({5, 0xFF}), socks5Hello,
       neterr::kProxyAuthMethodNotSupported, ""},
      {"socks5 refused", Settings(kProxySocks5), target, "", Bytes({5, 0}) + Bytes({5, 5, 0, 1}),
       socks5Hello + Bytes({5, 1, 0, 1, 10, 1, 2, 3, 1, 0xBB}), neterr::kProxyRemoteRefused, ""},
      {"http login", Settings(kProxyHttp, "user", "pass"), "", "example.test", "HTTP/1.1 200 Connected\r\n\r\n",
       "CONNECT example.test:80 HTTP/1.0\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n", 0, ""},
      {"http 407", Settings(kProxyHttp), target, "", "hTTp/1.0 407 Auth\r\n\r\n",
       "CONNECT 10.1.2.3:443 HTTP/1.0\r\n\r\n", neterr::kProxyConnectionFailed, ""},
      {"http 405", Settings(kProxyHttp), target, "", "HTTP/1.0 405 No\r\n\r\n", "CONNECT 10.1.2.3:443 HTTP/1.0\r\n\r\n",
       neterr::kProxyNoConnectMethod, ""},
      {"http 2000", Settings(kProxyHttp), target, "", "HTTP/1.0 2000 No\r\n\r\n",
       "CONNECT 10.1.2.3:443 HTTP/1.0\r\n\r\n", neterr::kProxyConnectionFailed, ""},
      {"http other protocol", Settings(kProxyHttp), target, "", "SSH-2.0-x\r\n\r\n",
       "CONNECT 10.1.2.3:443 HTTP/1.0\r\n\r\n", neterr::kProxyInvalidReply, ""},
  };
  for (const Case& c : cases) {
    const HandshakeRun run = Drive(c.settings, c.address, c.host, 80, c.replies);
    EXPECT_TRUE(run.completed) << c.name;
    EXPECT_EQ(run.code, c.code) << c.name << ": " << NetErrorText(run.code);
    EXPECT_EQ(run.sent, c.sent) << c.name;
    EXPECT_EQ(run.reported, c.reported) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(run.remote, c.reported.empty() ? c.address : c.reported) << c.name;
    }
  }
  const HandshakeRun dropped = Drive(Settings(kProxySocks5), target, "", 0, Bytes({5}), true);
  EXPECT_EQ(dropped.code, neterr::kProxyDroppedNegotiating);
}

class ProxyStartTest : public test::NetLoopTest {};

TEST_F(ProxyStartTest, FailuresFoundAtTheStartArePosted) {
  const struct {
    PropertyMap settings;
    PackedAddress address;
    std::string host;
    int32_t port;
    NetErrorCode code;
  } cases[] = {
      {Settings(kProxySocks5), "", "", 80, neterr::kEmptyDestination},
      {Settings(kProxySocks5), "1234567", "", 80, neterr::kProxyIpProtocolNotSupported},
      {Settings(kProxySocks4), ParseAddress("::1", 80), "", 80, neterr::kSocks4NoIpv6},
      {Settings(kProxyDisabled), "", "h", 80, neterr::kProxyTcpDisabled},
      {Settings(0x1234), "", "h", 80, neterr::kProxyProtocolNotSupported},
      {Settings(kProxySocks5), "", std::string(256, 'h'), 80, neterr::kProxyAddressTooLong},
      {Settings(kProxySocks5), "", "h", 65536, neterr::kInvalidPort},
      {Settings(kProxySocks5, std::string(256, 'u')), "", "h", 80, neterr::kProxyLoginTooLong},
  };
  for (const auto& c : cases) {
    auto* fake = new RefCounted<test::FakeStream>();
    InterfacePtr<IStrmSocket> inner(static_cast<IStrmSocket*>(fake));
    NetErrorCode code = 1;
    bool insideStart = true;
    bool calledInside = false;
    std::function<void()> cancel;
    Soon([&] {
      cancel = StartProxyHandshake(
          inner, c.settings, c.address, c.host, c.port, [](const PackedAddress&) {},
          [&](InterfacePtr<IStrmSocket>, NetErrorCode result) {
            calledInside = insideStart;
            code = result;
            Quit();
          });
      insideStart = false;
      // Those found while talking answer the proxy's method choice.
      if (fake->user_) fake->user_->OnReceived(Bytes({5, 2}));
      if (fake->user_ && c.settings.GetById(kRouteLoginKey).GetString().empty()) {
        fake->user_->OnReceived(Bytes({1, 0}));
      }
    });
    RunLoop();
    EXPECT_EQ(code, c.code) << NetErrorText(code);
    EXPECT_FALSE(calledInside);
    EXPECT_TRUE(fake->closed);
    cancel = nullptr;
  }
}

}  // namespace
}  // namespace bh
