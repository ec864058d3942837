// A site front behind a real HTTP server on loopback, asked by curl: the
// built-in static files, the refused methods and targets, and the reverse
// proxy, which forwards below the prefixes of the forward table to a target
// server of the test's own.
#include <stdio.h>
#include <unistd.h>

#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "net/NetworkLoop.h"
#include "net/http/HttpReplyHead.h"
#include "net/http/HttpRequestHead.h"
#include "net/http/IHTTPServerSocket.h"
#include "net/socket/IBufferedSocket.h"
#include "net/socket/SocketEventThread.h"
#include "net/socket/TcpListener.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "net/stream/ReadGateSocket.h"
#include "tests/files/system/AppLoop.h"
#include "tests/net/NetTestSupport.h"
#include "tests/web/front/SiteFrontFixture.h"
#include "web/front/ForwardedFor.h"

namespace bh {
namespace {

HttpWrapCancel WrapPlainForProxyTest(InterfacePtr<ISocket> socket, HttpWrapCompletion completion) {
  completion(0, WrapObject(ReadGateSocket::Create(InterfacePtr<IBufferedSocket>(socket))));
  return [] {};
}

std::string BigBody(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return body;
}

// The target server: records each request and answers by its path.
class TargetServer final : public IHTTPServerSocketUser {
 public:
  struct Seen {
    std::string method, path, host, forwardedFor, contentLength, cookie, body;
    uint32_t version = 0;
  };
  // One request's body collector.
  struct Exchange final : IHTTPRequestSocketUser {
    TargetServer* server = nullptr;
    Seen seen;
    InterfacePtr<IHTTPRequestSocket> connection;
    void* Cast(InterfaceId id) override {
      return id == IObj::kId || id == ISocketUser::kId || id == IStrmSocketUser::kId ||
                     id == IHTTPRequestSocketUser::kId
                 ? static_cast<IHTTPRequestSocketUser*>(this)
                 : nullptr;
    }
    void AddRef() override {}
    void Release() override {}
    void OnClosed(NetErrorCode) override { connection = nullptr; }
    void OnReceived(std::string&& bytes) override { seen.body += bytes; }
    void OnWritable() override {}
    uint32_t PendingOutputBytes() override { return 0; }
    void OnEnd(HttpTrailers&&) override { server->Answer(*this); }
  };

  void* Cast(InterfaceId id) override {
    return id == IHTTPServerSocketUser::kId || id == ISocketUser::kId || id == IObj::kId
               ? static_cast<IHTTPServerSocketUser*>(this)
               : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode) override {}
  void HandleRequest(HttpRequestHead&& head, InterfacePtr<IHTTPRequestSocket> connection) override {
    exchanges.push_back(std::make_unique<Exchange>());
    Exchange& e = *exchanges.back();
    e.server = this;
    e.seen.method = head.method;
    e.seen.path = head.path;
    e.seen.host = head.host;
    e.seen.version = head.version;
    auto text = [&head](const char* name) { return std::string(head.Find(name).value_or("")); };
    e.seen.forwardedFor = text("x-forwarded-for");
    e.seen.contentLength = text("content-length");
    e.seen.cookie = text("cookie");
    e.connection = connection;
    connection->SetUser(static_cast<IHTTPRequestSocketUser*>(&e));
  }

  void Answer(Exchange& e) {
    seen.push_back(e.seen);
    InterfacePtr<IHTTPRequestSocket> c = std::move(e.connection);
    e.connection = nullptr;
    if (!c) return;
    c->SetUser(nullptr);
    HttpReplyHead reply;
    reply.compression = ReplyCompression::Forbidden;
    std::string body;
    if (e.seen.path == "/base/big") {
      body = BigBody(kBigSize);
    } else if (e.seen.path == "/base/moved") {
      reply.status = 302;
      reply.headers["Location"] = "http://elsewhere.test/x?y";
      body = "moved";
    } else if (e.seen.path == "/base/coded") {
      // Bytes the relay must not try to decode: they go on as sent.
      reply.headers["Content-Encoding"] = "gzip";
      reply.compression = ReplyCompression::Precoded;
      body = "not really gzip";
    } else if (e.seen.path == "/base/half") {
      // Half the announced body, then the connection ends once those bytes
      // have left.
      reply.contentLength = 1000;
      c->SendReply(std::move(reply), std::string(500, 'h'));
      AbortWhenSent(c, 200000);
      return;
    } else {
      body = e.seen.method + " " + e.seen.path + " " + std::to_string(e.seen.body.size());
    }
    reply.headers["Content-Type"] = "text/plain";
    reply.headers["X-Target"] = "yes";
    reply.contentLength = int64_t(body.size());
    c->SendReply(std::move(reply), std::move(body));
    c->FinishReply();
  }

  // The count of bytes sent grows when they are queued, not when they
  // leave: the abort waits a bounded number of loop turns for the socket
  // to carry them out and the relay to pass them on.
  static void AbortWhenSent(InterfacePtr<IHTTPRequestSocket> c, int turns) {
    if (turns <= 0) {
      c->Abort();
      return;
    }
    PostToMainThread([c, turns] { AbortWhenSent(c, turns - 1); });
  }

  static constexpr size_t kBigSize = 10u << 20;
  std::vector<std::unique_ptr<Exchange>> exchanges;
  std::vector<Seen> seen;
};

class SiteOverHttpTest : public test::SiteFrontTest {
 protected:
  SiteOverHttpTest() { SocketEventThread::StopSocketEventThreads(); }
  ~SiteOverHttpTest() override {
    if (frontServer) frontServer->Stop();
    if (targetServer) targetServer->Stop();
    frontServer = nullptr;
    targetServer = nullptr;
    test::Drain();
    SocketEventThread::StopSocketEventThreads();
  }

  void SetUp() override {
    ListenResult target = TcpListen(test::Loopback4());
    ASSERT_TRUE(target.listener);
    targetServer = CreateHttpServer(target.listener, WrapPlainForProxyTest);
    targetServer->SetUser(static_cast<IHTTPServerSocketUser*>(&targetReceiver));
    const std::string targetBase = "http://" + FormatEndpoint(target.listener->GetLocalAddress());
    // A port that nobody listens on: a listener made and closed again.
    ListenResult closed = TcpListen(test::Loopback4());
    ASSERT_TRUE(closed.listener);
    const std::string closedBase = "http://" + FormatEndpoint(closed.listener->GetLocalAddress());
    closed.listener->Close();

    SiteFile("server.txt", "https_redir: 0\n");
    SiteFile("protection.txt", "[open]\nforward: 10\n\n[locked]\nforward: 90\n");
    SiteFile("forward.txt", "/app\n" + targetBase + "/base\nopen\n\n/deny\n" + targetBase + "/base\nlocked\n\n" +
                                "/down\n" + closedBase + "/\nopen\n\n/tls\nhttps" + targetBase.substr(4) +
                                "/base\nopen\n\n/ftp\nftp://127.0.0.1/\nopen\n");
    StartSite();
    ListenResult listen = TcpListen(test::Loopback4());
    ASSERT_TRUE(listen.listener);
    frontServer = CreateHttpServer(listen.listener, WrapPlainForProxyTest);
    frontServer->SetUser(CastTo<IHTTPServerSocketUser>(site.Get()));
    base = "http://" + FormatEndpoint(listen.listener->GetLocalAddress());
  }

  // Runs curl with `arguments` on a thread while the loop serves it; answers
  // what it printed.
  std::string Curl(const std::string& arguments) {
    const std::string command = "/usr/bin/curl -s --noproxy '*' -m 30 " + arguments;
    std::string out;
    std::thread client([&] {
      if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
      }
      PostToMainThread([] { test::AppLoop::Stop(); });
    });
    test::AppLoop loop;
    loop.Run(std::chrono::seconds(60));
    client.join();
    return out;
  }
  // The body, "|" and the status.
  std::string Fetch(const std::string& path, const std::string& extra = "") {
    return Curl(extra + " -w '|%{http_code}' '" + base + path + "'");
  }

  ScopedNetworkApplication network{GetApplication()};
  TargetServer targetReceiver;
  InterfacePtr<IHTTPServerSocket> targetServer;
  InterfacePtr<IHTTPServerSocket> frontServer;
  std::string base;
};

#define SKIP_WITHOUT_CURL() \
  if (access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl is not installed"

TEST_F(SiteOverHttpTest, ProxyPathMappingHeadersAndAccess) {
  SKIP_WITHOUT_CURL();
  EXPECT_EQ(Fetch("/app/x?y=1", "-H 'X-Forwarded-For: 10.0.0.1' -H 'Cookie: sid=secret' -H 'Authorization: Basic eA=='"),
            "GET /base/x?y=1 0|200");
  ASSERT_EQ(targetReceiver.seen.size(), 1u);
  const TargetServer::Seen& first = targetReceiver.seen[0];
  EXPECT_EQ(first.forwardedFor, "10.0.0.1, 127.0.0.1");
  EXPECT_EQ(first.cookie, "") << "the visitor's cookies stay with the site";
  EXPECT_NE(first.host.find("127.0.0.1:"), std::string::npos);

  EXPECT_EQ(Fetch("/app", "-0"), "GET /base 0|200");
  EXPECT_EQ(targetReceiver.seen.back().forwardedFor, "127.0.0.1");
  EXPECT_EQ(targetReceiver.seen.back().version, 100u) << "HTTP/1.0 stays HTTP/1.0";

  // A coded body passes unchanged, with its coding named.
  const std::string coded = Curl("-D - '" + base + "/app/coded'");
  EXPECT_NE(coded.find("content-encoding: gzip"), std::string::npos) << coded;
  EXPECT_NE(coded.find("\r\n\r\nnot really gzip"), std::string::npos) << coded;

  // The target's answer reaches the visitor as it was sent.
  const std::string moved = Curl("-D - -o /dev/null '" + base + "/app/moved'");
  EXPECT_NE(moved.find("HTTP/1.1 302"), std::string::npos) << moved;
  EXPECT_NE(moved.find("http://elsewhere.test/x?y"), std::string::npos) << moved;
  EXPECT_NE(moved.find("x-target: yes"), std::string::npos) << moved;

  // A prefix is only a prefix at a path boundary.
  const size_t before = targetReceiver.seen.size();
  EXPECT_NE(Fetch("/application"), "GET /base/lication 0|200");
  EXPECT_EQ(targetReceiver.seen.size(), before);

  // Nothing above the mapped path can be named through the prefix.
  for (const char* target : {"/app/../admin", "/app/%2e%2E/admin", "/app/x/../../admin", "/app/.",
                             "/app/a%2f..%2f..%2fadmin", "/app/a%5c..%5cadmin"}) {
    EXPECT_EQ(Fetch(target, "--path-as-is"), "400 bad request\r\n|400") << target;
  }
  EXPECT_EQ(targetReceiver.seen.size(), before);
  EXPECT_EQ(Fetch("/app/a..b/.x?../"), "GET /base/a..b/.x?../ 0|200");

  // Below the required level the visitor is told nothing exists.
  const size_t allowed = targetReceiver.seen.size();
  EXPECT_EQ(Fetch("/deny/x"), "404 not found\r\n|404");
  EXPECT_EQ(Fetch("/deny/x", "--data-binary 'abc'"), "404 not found\r\n|404");
  EXPECT_EQ(targetReceiver.seen.size(), allowed);
}

TEST_F(SiteOverHttpTest, ProxyBodiesBothWays) {
  SKIP_WITHOUT_CURL();
  test::TempFolder files;
  const std::string upload = BigBody(3u << 20);
  files.Write("upload.bin", upload);
  // A body of announced length streams through.
  EXPECT_EQ(Fetch("/app/post", "--data-binary @" + files.Text("upload.bin")), "POST /base/post 3145728|200");
  EXPECT_EQ(targetReceiver.seen.back().body, upload);
  // A chunked body is collected, then sent with its length.
  EXPECT_EQ(Fetch("/app/chunked", "-H 'Transfer-Encoding: chunked' --data-binary @" + files.Text("upload.bin")),
            "POST /base/chunked 3145728|200");
  EXPECT_EQ(targetReceiver.seen.back().contentLength, "3145728");
  EXPECT_EQ(targetReceiver.seen.back().body, upload);
  // A client that waits for "100 Continue" gets it once the target asks.
  EXPECT_EQ(Fetch("/app/wait", "-H 'Expect: 100-continue' --data-binary @" + files.Text("upload.bin")),
            "POST /base/wait 3145728|200");

  // A body without announced length is collected only up to the bound.
  ForwardedFor::SetMaxBufferedBody(1u << 20);
  const size_t before = targetReceiver.seen.size();
  EXPECT_EQ(Fetch("/app/chunked", "-H 'Transfer-Encoding: chunked' --data-binary @" + files.Text("upload.bin")),
            "413 request entity too large\r\n|413");
  EXPECT_EQ(targetReceiver.seen.size(), before);
  ForwardedFor::SetMaxBufferedBody(size_t(64) << 20);

  // Ten megabytes to a slow reader: every byte in order, and the relay
  // never holds much more than its threshold.
  ForwardedFor::ResetReplyBufferPeak();
  const std::string out = Curl("--limit-rate 8M -o " + files.Text("big.bin") + " -w '%{http_code}' '" + base +
                               "/app/big'");
  EXPECT_EQ(out, "200");
  const std::string got = files.Read("big.bin");
  const std::string want = BigBody(TargetServer::kBigSize);
  size_t firstDiff = 0;
  while (firstDiff < got.size() && firstDiff < want.size() && got[firstDiff] == want[firstDiff]) ++firstDiff;
  EXPECT_TRUE(got == want) << "the relayed bytes differ: " << got.size() << " at " << firstDiff;
  EXPECT_GT(ForwardedFor::ReplyBufferPeak(), 0u);
  EXPECT_LE(ForwardedFor::ReplyBufferPeak(), ForwardedFor::kFlowThreshold + (1u << 20));
}

TEST_F(SiteOverHttpTest, ProxyFailuresAnswerTheVisitor) {
  SKIP_WITHOUT_CURL();
  // Nothing listens, the TLS handshake meets a plain server, the scheme is
  // no web scheme: the visitor hears 502 instead of a dropped connection.
  EXPECT_EQ(Fetch("/down/x"), "502 bad gateway\r\n|502");
  EXPECT_EQ(Fetch("/tls/x"), "502 bad gateway\r\n|502");
  EXPECT_EQ(Fetch("/ftp/x"), "502 bad gateway\r\n|502");
  EXPECT_EQ(Fetch("/down/x", "-H 'Transfer-Encoding: chunked' --data-binary 'abc'"), "502 bad gateway\r\n|502");
  // A reply cut off by the target is cut off for the visitor too.
  const std::string half = Curl("-w '|%{http_code}|%{size_download}' '" + base + "/app/half'");
  EXPECT_EQ(half, std::string(500, 'h') + "|200|500");
  // The site still answers afterwards.
  EXPECT_EQ(Fetch("/app/after"), "GET /base/after 0|200");
}

TEST_F(SiteOverHttpTest, StaticFilesMethodsAndRefusedTargets) {
  SKIP_WITHOUT_CURL();
  const std::string head = Curl("-D - -o /dev/null '" + base + "/site.css'");
  EXPECT_NE(head.find("HTTP/1.1 200"), std::string::npos) << head;
  EXPECT_NE(head.find("Content-Type: text/css"), std::string::npos) << head;
  const size_t at = head.find("ETag: \"");
  ASSERT_NE(at, std::string::npos) << head;
  const std::string tag = head.substr(at + 6, head.find('\r', at) - at - 6);
  // A 304 carries no body on the wire.
  EXPECT_EQ(Fetch("/site.css", "-H 'If-None-Match: " + tag + "'"), "|304");
  EXPECT_EQ(Fetch("/site.css", "-X PUT"), "400 bad request\r\n|400");
  EXPECT_EQ(Fetch("/site.css", "-X DELETE"), "400 bad request\r\n|400");
  for (const char* target : {"/../0_site/settings/server.txt", "/%2e%2e/etc/passwd", "/0_site/https/private.pem",
                             "/0_SITE%2fsettings%2fserver.txt", "/%30_site/settings/forward.txt"}) {
    EXPECT_EQ(Fetch(target, "--path-as-is"), "400 bad request\r\n|400") << target;
  }
}

TEST(ForwardTableTest, LongestPrefixAtAPathBoundary) {
  PropertyMap table;
  auto entry = [](const char* target, const char* protection) {
    PropertyMap e;
    e.Set(Value("target"), Value(target));
    if (protection) e.Set(Value("protection"), Value(protection));
    return Value(std::move(e));
  };
  table.Set(Value("/app"), entry("http://a.test/base", "members"));
  table.Set(Value("/app/inner"), entry("https://b.test", nullptr));
  table.Set(Value("/app/"), entry("http://c.test", nullptr));
  table.Set(Value("/b"), entry("http://d.test/", nullptr));
  struct Case {
    const char* target;
    const char* forwarded;  // null: no match
    const char* source;
  } cases[] = {
      {"/app", "http://a.test/base", "/app"},
      {"/app?x=1", "http://a.test/base?x=1", "/app"},
      {"/app/inner/x", "https://b.test/x", "/app/inner"},
      {"/app/innerx", "http://a.test/base/innerx", "/app"},
      {"/app//x", "http://c.test/x", "/app/"},
      {"/application", nullptr, nullptr},
      {"app/x", "http://a.test/base/x", "/app"},
      {"/b?q", "http://d.test/?q", "/b"},
      {"/other", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    PropertyMap creation;
    const bool found = LookUpForward(table, c.target, creation);
    EXPECT_EQ(found, c.forwarded != nullptr) << c.target;
    if (!found) continue;
    EXPECT_EQ(creation.GetById(kProxyTargetKey).GetString(), c.forwarded) << c.target;
    EXPECT_EQ(creation.GetById(kProxySourceKey).GetString(), c.source) << c.target;
  }
  PropertyMap plain;
  ASSERT_TRUE(LookUpForward(table, "/app/inner/z", plain));
  EXPECT_TRUE(plain.GetById(front::kProtection).IsEmpty());
  PropertyMap guarded;
  ASSERT_TRUE(LookUpForward(table, "/app?z", guarded));
  EXPECT_EQ(guarded.GetById(front::kProtection).GetString(), "members");
}

}  // namespace
}  // namespace bh
