#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "net/tls/TlsSession.h"
#include "tests/net/http/client/ClientTestSupport.h"

namespace bh {
namespace {

std::string ReadFile(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

const char* const kTlsProxyScript = R"(import socket, ssl, sys
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
listener = socket.create_server(("127.0.0.1", int(sys.argv[3])))
listener.settimeout(60)
while True:
    raw, _ = listener.accept()
    try:
        stream = context.wrap_socket(raw, server_side=True)
        stream.settimeout(10)
        data = b""
        while b"\r\n\r\n" not in data:
            data += stream.recv(4096)
        stream.sendall(b"HTTP/1.0 200 Connection established\r\n\r\n")
        data = data.split(b"\r\n\r\n", 1)[1]
        while b"\r\n\r\n" not in data:
            data += stream.recv(4096)
        stream.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\nvia tls proxy")
        stream.close()
    except Exception:
        raw.close()
)";

// `openssl s_server -www` on loopback with a certificate made for the test
// and trusted by the client; it answers any request with a page and closes.
class HttpsPeerTest : public test::NetLoopTest {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/bh-https-XXXXXX";
    folder_ = std::string(mkdtemp(pattern)) + "/";
    static int run = 0;
    const std::string organisation = "Client peer " + std::to_string(getpid()) + "-" + std::to_string(++run);
    const std::pair<const char*, const char*> kinds[] = {{"ip", "IP:127.0.0.1"}, {"dns", "DNS:other.test"}};
    for (const auto& [name, names] : kinds) {
      const std::string command =
          "timeout 60 openssl req -x509 -newkey rsa:2048 -noenc -days 2 -subj '/O=" + organisation + "/CN=" + name +
          "' -addext subjectAltName=" + names + " -keyout " + folder_ + name + "-key.pem -out " + folder_ + name +
          "-cert.pem >/dev/null 2>&1";
      ASSERT_EQ(system(command.c_str()), 0);
      ASSERT_TRUE(AddTrustedRootPem(ReadFile(folder_ + name + "-cert.pem")));
    }
  }
  static void TearDownTestSuite() { (void)system(("rm -rf " + folder_).c_str()); }
  ~HttpsPeerTest() override { StopServer(); }

  // `proxy`: instead of s_server, a TLS proxy in a few lines of Python
  // that grants any CONNECT and then answers as the target would.
  void StartServer(const std::string& kind, bool proxy = false) {
    StopServer();
    port_ = PackedPort(test::ClosedLoopbackPort());
    const std::string certificate = folder_ + kind + "-cert.pem";
    const std::string key = folder_ + kind + "-key.pem";
    std::string command = "timeout 120 openssl s_server -www -accept " + std::to_string(port_) + " -cert " +
                          certificate + " -key " + key + " >/dev/null 2>&1 </dev/null & echo $!";
    if (proxy) {
      std::ofstream(folder_ + "proxy.py") << kTlsProxyScript;
      command = "timeout 120 python3 " + folder_ + "proxy.py " + certificate + " " + key + " " + std::to_string(port_) +
                " >/dev/null 2>&1 </dev/null & echo $!";
    }
    FILE* started = popen(command.c_str(), "r");
    ASSERT_TRUE(started);
    if (fscanf(started, "%d", &pid_) != 1) pid_ = 0;
    pclose(started);
    bool listening = false;
    for (int i = 0; i < 200 && !listening; ++i) {
      listening = static_cast<bool>(test::ConnectBlocking(test::Loopback4(port_)));
      if (!listening) usleep(25000);
    }
    ASSERT_TRUE(listening);
  }
  void StopServer() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    pid_ = 0;
  }

  test::ClientResult Fetch(const std::string& url, PropertyMap route = {}) {
    test::ClientResult result;
    Soon([&] {
      HttpRequestRoute where;
      where.routeSettings = std::move(route);
      HttpRequestSpec spec;
      spec.url = url;
      HttpRequestCallables callables =
          HttpRequestCallables::Quiet([&](PropertyMap, std::string body, NetErrorCode code) {
            result.code = code;
            result.body = std::move(body);
            Quit();
          });
      handle_ = StartHttpRequest(std::move(where), std::move(spec), std::move(callables));
    });
    RunLoop();
    return result;
  }

  static inline std::string folder_;
  uint16_t port_ = 0;
  int pid_ = 0;
  test::ScopedPacer pacer_;
  std::function<void()> handle_;
};

TEST_F(HttpsPeerTest, ChecksTheServerName) {
  StartServer("ip");
  const test::ClientResult good = Fetch("HTTPS://127.0.0.1:" + std::to_string(port_) + "/");
  EXPECT_EQ(good.code, 0u) << NetErrorText(good.code);
  EXPECT_NE(good.body.find("s_server"), std::string::npos) << good.body.substr(0, 200);
  StartServer("dns");
  const test::ClientResult wrong = Fetch("https://127.0.0.1:" + std::to_string(port_) + "/");
  EXPECT_NE(wrong.code, 0u);
  EXPECT_EQ(wrong.body, "");
}

TEST_F(HttpsPeerTest, ATlsProxyGivenByAddressIsCheckedAsThatAddress) {
  PropertyMap route;
  route.Set(Value(kRouteProtocolKey), Value(kProxyHttps));
  route.Set(Value(kRouteAddressKey), Value("127.0.0.1"));
  StartServer("dns", true);
  route.Set(Value(kRoutePortKey), Value(uint32_t{port_}));
  EXPECT_EQ(Fetch("http://127.0.0.1:9/", route).code, neterr::kProxyTlsError);
  StartServer("ip", true);
  route.Set(Value(kRoutePortKey), Value(uint32_t{port_}));
  const test::ClientResult through = Fetch("http://127.0.0.1:9/", route);
  EXPECT_EQ(through.code, 0u) << NetErrorText(through.code);
  EXPECT_EQ(through.body, "via tls proxy");
}

}  // namespace
}  // namespace bh
