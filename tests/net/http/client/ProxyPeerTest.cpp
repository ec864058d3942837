#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "net/route/ProxyClientStream.h"
#include "net/route/RoutedConnection.h"
#include "tests/net/http/client/ClientTestSupport.h"

namespace bh {
namespace {

using test::ScriptedServer;
using test::SeenRequest;

// One proxy program started on a free loopback port with a configuration
// file, stopped when the object goes.
class ProxyProcess {
 public:
  // `config` gets the port through "{port}".
  ProxyProcess(const std::string& program, std::string config, const std::string& arguments) {
    port_ = PackedPort(test::ClosedLoopbackPort());
    for (size_t at = config.find("{port}"); at != std::string::npos; at = config.find("{port}")) {
      config.replace(at, 6, std::to_string(port_));
    }
    path_ = std::string(getenv("HOME")) + "/proxy-" + std::to_string(port_) + ".conf";
    std::ofstream(path_) << config;
    const std::string command =
        "timeout 120 " + program + " " + arguments + " " + path_ + " >" + path_ + ".log 2>&1 </dev/null & echo $!";
    FILE* started = popen(command.c_str(), "r");
    if (started == nullptr) return;
    if (fscanf(started, "%d", &pid_) != 1) pid_ = 0;
    pclose(started);
    for (int i = 0; i < 200 && !listening_; ++i) {
      listening_ = static_cast<bool>(test::ConnectBlocking(test::Loopback4(port_)));
      if (!listening_) usleep(25000);
    }
  }
  ~ProxyProcess() {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }
  bool Listening() const { return listening_; }
  uint16_t Port() const { return port_; }

 private:
  uint16_t port_ = 0;
  int pid_ = 0;
  bool listening_ = false;
  std::string path_;
};

bool HaveProgram(const char* path) { return access(path, X_OK) == 0; }

const char* const kTinyproxyConfig = "Port {port}\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nLogLevel Critical\n";

std::string DanteConfig(const char* method) {
  return std::string(
             "logoutput: stderr\ninternal: 127.0.0.1 port = {port}\nexternal: 127.0.0.1\n"
             "clientmethod: none\nsocksmethod: ") +
         method +
         "\nuser.privileged: root\nuser.unprivileged: nobody\n"
         "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
         "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: connect udpassociate bindreply udpreply }\n";
}

// A system user for the proxy's user name method, made only when the test
// runs as root and the name is free, and removed afterwards.
class TestUser {
 public:
  static constexpr const char* kName = "bhsockstest";
  static constexpr const char* kPassword = "Sock5-pass";
  TestUser() {
    if (geteuid() != 0 || system("id bhsockstest >/dev/null 2>&1") == 0) return;
    made_ = system(
                "useradd -M -N -s /usr/sbin/nologin bhsockstest >/dev/null 2>&1 && "
                "echo 'bhsockstest:Sock5-pass' | chpasswd >/dev/null 2>&1") == 0;
  }
  ~TestUser() {
    if (made_) (void)system("userdel bhsockstest >/dev/null 2>&1");
  }
  bool Made() const { return made_; }

 private:
  bool made_ = false;
};

class ProxyPeerTest : public test::NetLoopTest {
 protected:
  ProxyPeerTest()
      : target_([](const SeenRequest& request) -> ScriptedServer::Answer {
          return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(7 + request.Path().size()) +
                  "\r\n\r\nthrough" + request.Path()};
        }) {}

  struct Outcome {
    NetErrorCode code = 1;
    std::string body;
  };
  Outcome Fetch(PropertyMap route, const std::string& host = "127.0.0.1", std::function<void()> onProxyConnected = {}) {
    Outcome outcome;
    Soon([&] {
      HttpRequestCallables callables =
          HttpRequestCallables::Quiet([&](PropertyMap, std::string body, NetErrorCode code) {
            outcome.code = code;
            outcome.body = std::move(body);
            Quit();
          });
      if (onProxyConnected) callables.route.onProxyConnected = onProxyConnected;
      HttpRequestRoute where;
      where.routeSettings = std::move(route);
      HttpRequestSpec spec;
      spec.url = "http://" + host + ":" + std::to_string(target_.Port()) + "/p";
      handle_ = StartHttpRequest(std::move(where), std::move(spec), std::move(callables));
    });
    RunLoop();
    return outcome;
  }
  static PropertyMap Route(uint32_t protocol, uint16_t port, const std::string& login = {},
                           const std::string& password = {}, uint32_t resolving = 0) {
    PropertyMap route;
    route.Set(Value(kRouteProtocolKey), Value(protocol));
    route.Set(Value(kRouteAddressKey), Value("127.0.0.1"));
    route.Set(Value(kRoutePortKey), Value(uint32_t{port}));
    route.Set(Value(kRouteResolvingKey), Value(resolving));
    if (!login.empty()) route.Set(Value(kRouteLoginKey), Value(login));
    if (!password.empty()) route.Set(Value(kRoutePasswordKey), Value(password));
    return route;
  }

  ScriptedServer target_;
  test::ScopedPacer pacer_;
  std::function<void()> handle_;
};

TEST_F(ProxyPeerTest, HttpConnectThroughTinyproxy) {
  if (!HaveProgram("/usr/bin/tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
  ProxyProcess open("/usr/bin/tinyproxy", kTinyproxyConfig, "-d -c");
  ProxyProcess guarded("/usr/bin/tinyproxy", std::string(kTinyproxyConfig) + "BasicAuth user pass\n", "-d -c");
  ASSERT_TRUE(open.Listening() && guarded.Listening());
  const struct {
    uint16_t port;
    const char* login;
    const char* password;
    NetErrorCode code;
  } cases[] = {
      {open.Port(), "", "", 0},
      {guarded.Port(), "user", "pass", 0},
      {guarded.Port(), "", "", neterr::kProxyConnectionFailed},  // 407
      {guarded.Port(), "user", "wrong", neterr::kProxyConnectionFailed},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Fetch(Route(kProxyHttp, c.port, c.login, c.password));
    EXPECT_EQ(outcome.code, c.code) << c.login << ": " << NetErrorText(outcome.code);
    if (c.code == 0) {
      EXPECT_EQ(outcome.body, "through/p");
    }
  }
}

TEST_F(ProxyPeerTest, SocksThroughDante) {
  if (!HaveProgram("/usr/sbin/danted")) GTEST_SKIP() << "dante-server is not installed";
  ProxyProcess dante("/usr/sbin/danted", DanteConfig("none"), "-N 1 -f");
  ASSERT_TRUE(dante.Listening());
  const struct {
    uint32_t protocol;
    uint32_t resolving;
    const char* host;
  } cases[] = {
      {kProxySocks4, 0, "127.0.0.1"},  // SOCKS4 with the address resolved here
      // Dante refuses SOCKS4a requests, so that form is tested against a
      // scripted proxy (ProxyClientStreamTest).
      {kProxySocks5, 0, "127.0.0.1"},
      {kProxySocks5, 1, "localhost"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Fetch(Route(c.protocol, dante.Port(), {}, {}, c.resolving), c.host);
    EXPECT_EQ(outcome.code, 0u) << c.host << ": " << NetErrorText(outcome.code);
    EXPECT_EQ(outcome.body, "through/p") << c.host;
  }
}

TEST_F(ProxyPeerTest, Socks5UserNameThroughDante) {
  if (!HaveProgram("/usr/sbin/danted")) GTEST_SKIP() << "dante-server is not installed";
  TestUser user;
  if (!user.Made()) GTEST_SKIP() << "no test user for the user name method (needs root and a free name)";
  ProxyProcess dante("/usr/sbin/danted", DanteConfig("username"), "-N 1 -f");
  ASSERT_TRUE(dante.Listening());
  EXPECT_EQ(Fetch(Route(kProxySocks5, dante.Port(), TestUser::kName, TestUser::kPassword)).code, 0u);
  EXPECT_EQ(Fetch(Route(kProxySocks5, dante.Port(), TestUser::kName, "wrong")).code, neterr::kProxyAuthFailed);
  // Without a user name the proxy accepts none of the offered methods.
  EXPECT_EQ(Fetch(Route(kProxySocks5, dante.Port())).code, neterr::kProxyAuthFailed);
}

TEST_F(ProxyPeerTest, ASilentProxyHitsTheHandshakeTimeLimit) {
  test::PlainListener silent;  // accepts into its backlog, never answers
  std::atomic<bool> connected{false};
  std::thread advance;
  const Outcome outcome = Fetch(Route(kProxySocks5, PackedPort(silent.address)), "127.0.0.1", [&] {
    connected = true;
    advance = std::thread(
        [&] { OnLoop([&] { clock->Advance((uint64_t{g_proxyNegotiateTimeoutSeconds} + 1) * 1'000'000'000ull); }); });
  });
  if (advance.joinable()) advance.join();
  EXPECT_TRUE(connected);
  EXPECT_EQ(outcome.code, neterr::kConnectionTimedOut) << NetErrorText(outcome.code);
}

}  // namespace
}  // namespace bh
