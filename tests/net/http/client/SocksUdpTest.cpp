#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "net/route/PeerBoundMessageSocket.h"
#include "net/route/RoutedConnection.h"
#include "net/route/SocksUdp.h"
#include "tests/net/NetTestSupport.h"

namespace bh {
namespace {

// A blocking UDP socket of the system on a loopback port.
struct PlainUdp {
  test::Fd fd{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  PackedAddress address;
  PlainUdp() {
    SocketAddressBuffer buffer;
    socklen_t length = 0;
    sockaddr* local = ToSockaddr(test::Loopback4(), buffer, &length);
    bind(fd.Get(), local, length);
    length = sizeof buffer;
    getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&buffer), &length);
    address = FromSockaddr(reinterpret_cast<sockaddr*>(&buffer), length);
  }
  // One datagram within the bound, with its sender; empty on time-out.
  std::string Receive(PackedAddress* sender = nullptr, int ms = 5000) {
    pollfd p{fd.Get(), POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return {};
    char data[65536];
    SocketAddressBuffer from;
    socklen_t length = sizeof from;
    const ssize_t n = recvfrom(fd.Get(), data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return {};
    if (sender) *sender = FromSockaddr(reinterpret_cast<sockaddr*>(&from), length);
    return std::string(data, size_t(n));
  }
  void SendTo(const PackedAddress& to, const std::string& bytes) {
    SocketAddressBuffer buffer;
    socklen_t length = 0;
    sockaddr* target = ToSockaddr(to, buffer, &length);
    sendto(fd.Get(), bytes.data(), bytes.size(), 0, target, length);
  }
};

class DatagramUser : public ObjectImpl<ObjectImplRoot, IMultiPointMessageSocketUser> {
 public:
  void* Cast(InterfaceId id) override {
    if (id == ISocketUser::kId || id == IObj::kId) return static_cast<IMultiPointMessageSocketUser*>(this);
    return ObjectImpl::Cast(id);
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode code) override { closed = static_cast<int64_t>(code); }
  std::string OnMessage(const PackedAddress& sender, std::string&& bytes) override {
    from = sender;
    received = std::move(bytes);
    if (onMessage) onMessage();
    return {};
  }
  void OnWritable() override {
    if (onWritable) onWritable();
  }
  PackedAddress from;
  std::function<void()> onWritable;
  std::string received;
  int64_t closed = -1;
  std::function<void()> onMessage;
};

PropertyMap Socks5(uint16_t port) {
  PropertyMap route;
  route.Set(Value(kRouteProtocolKey), Value(kProxySocks5));
  route.Set(Value(kRouteAddressKey), Value("127.0.0.1"));
  route.Set(Value(kRoutePortKey), Value(uint32_t{port}));
  return route;
}

// Notifications that write the steps they hear into `log`.
RoutedUdpNotifications Logging(std::string& log, PackedAddress* relay = nullptr) {
  RoutedUdpNotifications notes;
  notes.onResolving = [&log] { log += "resolving;"; };
  notes.onAddress = [&log](const PackedAddress&) { log += "address;"; };
  notes.onResolvingProxy = [&log] { log += "resolving-proxy;"; };
  notes.onConnectingProxy = [&log] { log += "connecting-proxy;"; };
  notes.onProxyConnected = [&log] { log += "proxy-connected;"; };
  notes.onRelayAddress = [&log, relay](const PackedAddress& address) {
    log += "relay;";
    if (relay) *relay = address;
  };
  return notes;
}

class SocksUdpTest : public test::NetLoopTest {
 protected:
  // Opens the routed socket, sends "ping" to `peer` and waits for a
  // datagram back.
  NetErrorCode Exchange(PropertyMap route, const PackedAddress& peer, const std::function<void()>& peerSide,
                        PackedAddress* relay = nullptr) {
    NetErrorCode result = 1;
    bool sent = false;
    InterfacePtr<IMultiPointMessageSocket> socket;
    user.onMessage = [&] { Quit(); };
    Soon([&] {
      cancel = OpenRoutedUdp(
          std::move(route), 0, {}, {}, 0, Logging(steps, relay),
          [&](InterfacePtr<IMultiPointMessageSocket> opened, NetErrorCode code) {
            result = code;
            if (code != 0) return Quit();
            socket = std::move(opened);
            socket->SetUser(static_cast<IMultiPointMessageSocketUser*>(&user));
            // A socket may take datagrams only once it has
            // said it is writable.
            user.onWritable = [&, peer] {
              if (sent) return;
              sent = socket->SendTo(peer, "ping").empty();
              if (!sent) socket->RequestWritable();
            };
            user.onWritable();
          });
    });
    loopDone = false;
    std::thread helper(peerSide);
    RunLoop();
    loopDone = true;
    helper.join();
    if (socket) socket->Close();
    return result;
  }
  DatagramUser user;
  std::string steps;  // the notifications heard
  std::function<void()> cancel;
  std::atomic<bool> loopDone{false};
};

TEST_F(SocksUdpTest, AssociationThroughDanteReachesAnEcho) {
  if (access("/usr/sbin/danted", X_OK) != 0) GTEST_SKIP() << "dante-server is not installed";
  const uint16_t port = PackedPort(test::ClosedLoopbackPort());
  const std::string config = std::string(getenv("HOME")) + "/udp-dante-" + std::to_string(port) + ".conf";
  std::ofstream(config) << "logoutput: stderr\ninternal: 127.0.0.1 port = " << port
                        << "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n"
                           "user.privileged: root\nuser.unprivileged: nobody\n"
                           "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                           "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: connect udpassociate bindreply "
                           "udpreply }\n";
  FILE* started =
      popen(("timeout 60 /usr/sbin/danted -N 1 -f " + config + " >/dev/null 2>&1 </dev/null & echo $!").c_str(), "r");
  int pid = 0;
  ASSERT_TRUE(started);
  if (fscanf(started, "%d", &pid) != 1) pid = 0;
  pclose(started);
  bool listening = false;
  for (int i = 0; i < 200 && !listening; ++i) {
    listening = static_cast<bool>(test::ConnectBlocking(test::Loopback4(port)));
    if (!listening) usleep(25000);
  }
  ASSERT_TRUE(listening);
  PlainUdp echo;
  const NetErrorCode code = Exchange(Socks5(port), echo.address, [&] {
    PackedAddress sender;
    const std::string got = echo.Receive(&sender);
    if (!got.empty()) echo.SendTo(sender, "echo:" + got);
  });
  if (pid > 0) kill(pid, SIGTERM);
  EXPECT_EQ(code, 0u) << NetErrorText(code);
  EXPECT_EQ(user.received, "echo:ping");
  EXPECT_EQ(user.from, echo.address);
  EXPECT_EQ(steps, "connecting-proxy;proxy-connected;relay;");
}

// A scripted proxy that names 0.0.0.0 as its relay: the datagrams go to the
// proxy's own address at the given port.
TEST_F(SocksUdpTest, AnUnspecifiedRelayMeansTheProxysAddress) {
  test::PlainListener control;
  PlainUdp relaySide;
  PackedAddress relay;
  std::string framed;
  const NetErrorCode code = Exchange(Socks5(PackedPort(control.address)), ParseAddress("127.0.0.1", 7), [&] {
    test::Fd connection = control.Accept();
    const std::string hello = test::ReadCount(connection.Get(), 4);
    test::WriteAll(connection.Get(), std::string("\x05\x00", 2));
    const std::string associate = test::ReadCount(connection.Get(), 10);
    const uint16_t udpPort = PackedPort(relaySide.address);
    test::WriteAll(connection.Get(), std::string("\x05\x00\x00\x01\x00\x00\x00\x00", 8) +
                                         static_cast<char>(udpPort >> 8) + static_cast<char>(udpPort & 0xFF));
    PackedAddress sender;
    framed = relaySide.Receive(&sender);
    // Answer as a relay would, from the target's address.
    relaySide.SendTo(sender, std::string("\x00\x00\x00\x01\x7f\x00\x00\x01\x00\x07", 10) + "pong");
    // The association lasts while its control connection is open.
    for (int i = 0; i < 4000 && !loopDone; ++i) usleep(5000);
  }, &relay);
  EXPECT_EQ(code, 0u) << NetErrorText(code);
  EXPECT_EQ(framed, std::string("\x00\x00\x00\x01\x7f\x00\x00\x01\x00\x07", 10) + "ping");
  EXPECT_EQ(user.received, "pong");
  EXPECT_EQ(steps, "connecting-proxy;proxy-connected;relay;");
  EXPECT_EQ(relay, relaySide.address) << "the proxy's own address with the port it gave";
}

class PeerUser : public ObjectImpl<ObjectImplRoot, IMessageSocketUser> {
 public:
  void* Cast(InterfaceId id) override {
    if (id == ISocketUser::kId || id == IObj::kId) return static_cast<IMessageSocketUser*>(this);
    return ObjectImpl::Cast(id);
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode) override {}
  std::string OnMessage(std::string&& bytes) override {
    received.push_back(std::move(bytes));
    if (onMessage) onMessage();
    return {};
  }
  void OnWritable() override {
    if (onWritable) onWritable();
  }
  std::vector<std::string> received;
  std::function<void()> onMessage;
  std::function<void()> onWritable;
};

// Bound to one peer: datagrams go to the peer through the relay, and only
// the peer's answers come back.
TEST_F(SocksUdpTest, APeerBoundSocketHearsOnlyItsPeer) {
  // By address, and by a name that the proxy resolves.
  for (const bool byName : {false, true}) {
    test::PlainListener control;
    PlainUdp relaySide;
    const PackedAddress peer = ParseAddress("127.0.0.1", 7);
    const std::string peerHeader = byName ? std::string(
                                                "\x00\x00\x00\x03\x09"
                                                "echo.test\x00\x07",
                                                16)
                                          : std::string("\x00\x00\x00\x01\x7f\x00\x00\x01\x00\x07", 10);
    std::string framed;
    PeerUser peerUser;
    InterfacePtr<IMessageSocket> socket;
    NetErrorCode result = 1;
    bool sent = false;
    peerUser.onMessage = [&] { Quit(); };
    Soon([&] {
      PropertyMap route = Socks5(PackedPort(control.address));
      route.Set(Value(kRouteResolvingKey), Value(uint32_t{1}));
      auto done = [&](InterfacePtr<IMessageSocket> opened, NetErrorCode code) {
        result = code;
        if (code != 0) return Quit();
        socket = std::move(opened);
        socket->SetUser(static_cast<IMessageSocketUser*>(&peerUser));
        peerUser.onWritable = [&] {
          if (sent) return;
          sent = socket->Send("ping").empty();
          if (!sent) socket->RequestWritable();
        };
        peerUser.onWritable();
      };
      cancel = byName ? ConnectRoutedUdpHost(route, 0, {}, {}, "echo.test", 7, 0, 0, Logging(steps), done)
                      : ConnectRoutedUdp(route, 0, {}, {}, peer, Logging(steps), done);
    });
    loopDone = false;
    std::thread helper([&] {
      test::Fd connection = control.Accept();
      test::ReadCount(connection.Get(), 4);
      test::WriteAll(connection.Get(), std::string("\x05\x00", 2));
      test::ReadCount(connection.Get(), 10);
      const uint16_t udpPort = PackedPort(relaySide.address);
      test::WriteAll(connection.Get(), std::string("\x05\x00\x00\x01\x7f\x00\x00\x01", 8) +
                                           static_cast<char>(udpPort >> 8) + static_cast<char>(udpPort & 0xFF));
      PackedAddress sender;
      framed = relaySide.Receive(&sender);
      relaySide.SendTo(sender, std::string("\x00\x00\x00\x01\x7f\x00\x00\x01\x00\x08", 10) + "stranger");
      relaySide.SendTo(sender, peerHeader + "pong");
      for (int i = 0; i < 4000 && !loopDone; ++i) usleep(5000);
    });
    RunLoop();
    loopDone = true;
    helper.join();
    if (socket) socket->Close();
    EXPECT_EQ(result, 0u) << NetErrorText(result);
    EXPECT_EQ(framed, peerHeader + "ping") << byName;
    EXPECT_EQ(peerUser.received, (std::vector<std::string>{"pong"})) << byName;
    EXPECT_EQ(steps, "connecting-proxy;proxy-connected;relay;") << "the name goes to the proxy unresolved";
    steps.clear();
  }
}

TEST_F(SocksUdpTest, OtherProxyKindsHaveNoUdp) {
  PropertyMap http;
  http.Set(Value(kRouteProtocolKey), Value(kProxyHttp));
  NetErrorCode result = 1;
  Soon([&] {
    cancel = OpenRoutedUdp(
        http, 0, {}, {}, 0, RoutedUdpNotifications::Quiet(),
        [&](InterfacePtr<IMultiPointMessageSocket>, NetErrorCode code) {
          result = code;
          Quit();
        });
  });
  RunLoop();
  EXPECT_EQ(result, neterr::kProxyProtocolNotSupported);
}

// Which steps are heard depends on the route and the target: a name is
// looked up (and heard) only where no address was given.
TEST_F(SocksUdpTest, NotificationsFollowTheStepsTaken) {
  PropertyMap named = Socks5(1080);
  named.Set(Value(kRouteAddressKey), Value("proxy.invalid"));
  const PropertyMap refused = Socks5(PackedPort(test::ClosedLoopbackPort()));
  const struct {
    const char* what;
    PropertyMap route;
    const char* host;  // null: OpenRoutedUdp
    const char* steps;
    NetErrorCode code;
  } cases[] = {
      {"proxy by name", named, nullptr, "resolving-proxy;", neterr::kProxyHostNotFound},
      {"proxy refuses", refused, nullptr, "connecting-proxy;", neterr::kProxyConnectionRefused},
      {"target by name", PropertyMap(), "target.invalid", "resolving;", neterr::kResolveHostNotFound},
      {"target address, proxy by name", named, "127.0.0.1", "resolving-proxy;", neterr::kProxyHostNotFound},
  };
  for (const auto& c : cases) {
    steps.clear();
    NetErrorCode result = 0;
    auto done = [&](InterfacePtr<ISocket> socket, NetErrorCode code) {
      result = code;
      if (socket) socket->Close();
      Quit();
    };
    Soon([&] {
      if (c.host == nullptr) {
        cancel = OpenRoutedUdp(c.route, 0, {}, {}, 0, Logging(steps),
                               [&](InterfacePtr<IMultiPointMessageSocket> s, NetErrorCode code) {
                                 done(InterfacePtr<ISocket>(s.Get()), code);
                               });
      } else {
        cancel = ConnectRoutedUdpHost(c.route, 0, {}, {}, c.host, 7, 0, 0, Logging(steps),
                                      [&](InterfacePtr<IMessageSocket> s, NetErrorCode code) {
                                        done(InterfacePtr<ISocket>(s.Get()), code);
                                      });
      }
    });
    RunLoop();
    EXPECT_EQ(result, c.code) << c.what << ": " << NetErrorText(result);
    EXPECT_EQ(steps, c.steps) << c.what;
  }
}

}  // namespace
}  // namespace bh
