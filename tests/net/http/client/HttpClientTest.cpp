#include <gtest/gtest.h>
#include <zlib.h>

#include "net/http/client/ConnectionPacer.h"
#include "net/http/client/HttpClient.h"
#include "net/http/client/HttpClientSettings.h"
#include "tests/net/http/client/ClientTestSupport.h"

namespace bh {
namespace {

using test::ClientResult;
using test::ScriptedServer;
using test::SeenRequest;

std::string Gzip(const std::string& text) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, text.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string Redirect(int status, const std::string& location) {
  return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

class HttpClientTest : public test::NetLoopTest {
 protected:
  // Runs one request through StartHttpRequest on the loop until it
  // completes.
  ClientResult Run(HttpRequestSpec spec, std::function<void()> whileRunning = {}) {
    ClientResult result;
    Soon([&] {
      HttpRequestCallables callables =
          HttpRequestCallables::Quiet([&](PropertyMap trailers, std::string body, NetErrorCode code) {
            result.code = code;
            result.body = std::move(body);
            result.trailers = std::move(trailers);
            result.completed = true;
            Quit();
          });
      callables.exchange.responseHead = [&](ResponseHead head) { result.statuses.push_back(head.status); };
      callables.redirect = [&](uint32_t status, const std::string& location) {
        result.redirects.push_back(std::to_string(status) + " " + location);
        return location;
      };
      handle_ = StartHttpRequest({}, std::move(spec), std::move(callables));
    });
    std::thread helper;
    if (whileRunning) helper = std::thread(whileRunning);
    RunLoop();
    if (helper.joinable()) helper.join();
    return result;
  }
  std::string Base(const ScriptedServer& server, const char* host = "127.0.0.1") {
    return "http://" + std::string(host) + ":" + std::to_string(server.Port());
  }

  test::ScopedPacer pacer_;
  std::function<void()> handle_;
};

TEST_F(HttpClientTest, FollowsEveryRedirectKindToAChunkedGzipReply) {
  const std::string gz = Gzip("the final body");
  ScriptedServer server([&](const SeenRequest& request) -> ScriptedServer::Answer {
    const std::string path = request.Path();
    if (path == "/a/one") return {Redirect(301, "two")};       // relative file name
    if (path == "/a/two") return {Redirect(302, "/b/three")};  // absolute path
    if (path == "/b/three") return {Redirect(303, "four?x=1")};
    if (path == "/b/four?x=1") return {Redirect(307, "../five")};
    if (path == "/five") return {Redirect(308, "/final")};
    char size[16];
    snprintf(size, sizeof size, "%zx", gz.size());
    return {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n" + std::string(size) +
            "\r\n" + gz + "\r\n0\r\nX-Check: done\r\n\r\n"};
  });
  HttpRequestSpec spec;
  spec.url = Base(server) + "/a/one";
  const ClientResult result = Run(std::move(spec));
  EXPECT_EQ(result.code, 0u) << NetErrorText(result.code);
  EXPECT_EQ(result.body, "the final body");
  EXPECT_EQ(result.trailers.GetByName("x-check").GetString(), "done");
  EXPECT_EQ(result.statuses, (std::vector<uint32_t>{200}));
  ASSERT_EQ(result.redirects.size(), 5u);
  EXPECT_EQ(result.redirects[3], "307 " + Base(server) + "/five");
  const std::vector<SeenRequest> seen = server.Requests();
  ASSERT_EQ(seen.size(), 6u);
  for (const SeenRequest& request : seen) {
    EXPECT_TRUE(request.HasHeader("Connection: Close")) << request.head;
    EXPECT_TRUE(request.HasHeader("Host: 127.0.0.1:" + std::to_string(server.Port()))) << request.head;
  }
}

TEST_F(HttpClientTest, RedirectFailures) {
  ScriptedServer server([&](const SeenRequest& request) -> ScriptedServer::Answer {
    const std::string path = request.Path();
    if (path == "/loop/a") return {Redirect(302, "/loop/b")};
    if (path == "/loop/b") return {Redirect(302, "/loop/a")};
    if (path.rfind("/n", 0) == 0) return {Redirect(301, "/n" + std::to_string(ParseUInt(path.substr(2)) + 1))};
    if (path == "/empty") return {"HTTP/1.1 301 Moved\r\nContent-Length: 0\r\n\r\n"};
    return {"HTTP/1.1 404 No\r\nContent-Length: 0\r\n\r\n"};
  });
  struct Case {
    const char* path;
    NetErrorCode code;
    size_t requests;
  } cases[] = {
      {"/loop/a", neterr::kHttpCircularRedirect, 3},
      {"/n0", neterr::kHttpTooManyRedirects, 7},
      {"/empty", neterr::kHttpBadRedirect, 1},
  };
  size_t before = 0;
  for (const Case& c : cases) {
    HttpRequestSpec spec;
    spec.url = Base(server) + c.path;
    const ClientResult result = Run(std::move(spec));
    EXPECT_EQ(result.code, c.code) << c.path << ": " << NetErrorText(result.code);
    EXPECT_TRUE(result.statuses.empty()) << c.path;
    const size_t now = server.Requests().size();
    EXPECT_EQ(now - before, c.requests) << c.path;
    before = now;
  }
  // With no redirects allowed the first one fails.
  const uint32_t saved = g_httpClientMaxRedirects;
  g_httpClientMaxRedirects = 0;
  HttpRequestSpec spec;
  spec.url = Base(server) + "/n0";
  EXPECT_EQ(Run(std::move(spec)).code, neterr::kHttpTooManyRedirects);
  g_httpClientMaxRedirects = saved;
}

TEST_F(HttpClientTest, CredentialsStayWithTheirOrigin) {
  ScriptedServer other(
      [&](const SeenRequest&) -> ScriptedServer::Answer {
        return {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nother"};
      },
      ParseAddress("127.0.0.2", 0));
  ScriptedServer server([&](const SeenRequest& request) -> ScriptedServer::Answer {
    if (request.Path() == "/same") return {Redirect(307, "/away")};
    // The remote server tries to choose the next request's cookie and
    // headers through the address extensions.
    return {Redirect(302, "http://127.0.0.2:" + std::to_string(other.Port()) +
                              "/x:cookie:evil=1:header:X-Evil%3A%201%0D%0AAuthorization%3A%20stolen")};
  });
  HttpRequestSpec spec;
  spec.url = Base(server) + "/same";
  spec.method = "GET";
  spec.headers.Set(Value("Authorization"), Value("Bearer secret"));
  spec.headers.Set(Value("Cookie"), Value("session=1"));
  const ClientResult result = Run(std::move(spec));
  EXPECT_EQ(result.code, 0u) << NetErrorText(result.code);
  EXPECT_EQ(result.body, "other");
  const std::vector<SeenRequest> here = server.Requests();
  ASSERT_EQ(here.size(), 2u);
  EXPECT_TRUE(here[1].HasHeader("Authorization: Bearer secret"));  // same origin
  const std::vector<SeenRequest> there = other.Requests();
  ASSERT_EQ(there.size(), 1u);
  EXPECT_EQ(there[0].Path(), "/x");
  EXPECT_FALSE(there[0].HasHeaderName("Authorization")) << there[0].head;
  EXPECT_FALSE(there[0].HasHeaderName("Cookie")) << there[0].head;
  EXPECT_FALSE(there[0].HasHeaderName("X-Evil")) << there[0].head;
}

TEST_F(HttpClientTest, BodiesExpectAndInterimReplies) {
  ScriptedServer server([&](const SeenRequest& request) -> ScriptedServer::Answer {
    const std::string path = request.Path();
    if (path == "/close") return {"HTTP/1.0 200 OK\r\n\r\nuntil the end"};
    if (path == "/expect") return {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "HTTP/1.1 100 Continue\r\n\r\n"};
    if (path == "/hints")
      return {"HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nyes"};
    if (path == "/twolengths") return {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd"};
    if (path == "/post307") return {Redirect(307, "/posted")};
    if (path == "/post302") return {Redirect(302, "/posted")};
    return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(request.body.size()) + "\r\n\r\n" + request.body};
  });
  struct Case {
    const char* path;
    const char* method;
    const char* body;
    bool expect;
    NetErrorCode code;
    const char* reply;
  } cases[] = {
      {"/close", "GET", "", false, 0, "until the end"},
      {"/expect", "POST", "0123456789", true, 0, "ok"},
      {"/hints", "GET", "", false, 0, "yes"},
      {"/twolengths", "GET", "", false, neterr::kHttpInvalidContentLength, ""},
      {"/post307", "POST", "payload", false, 0, "payload"},
      {"/post302", "POST", "payload", false, 0, ""},
  };
  for (const Case& c : cases) {
    HttpRequestSpec spec;
    spec.url = Base(server) + c.path;
    spec.method = c.method;
    spec.body = c.body;
    if (c.expect) spec.headers.Set(Value("Expect"), Value("100-continue"));
    const ClientResult result = Run(std::move(spec));
    EXPECT_EQ(result.code, c.code) << c.path << ": " << NetErrorText(result.code);
    EXPECT_EQ(result.body, c.reply) << c.path;
  }
  const std::vector<SeenRequest> seen = server.Requests();
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[1].body, "0123456789");
  EXPECT_TRUE(seen[1].HasHeader("Content-Length: 10"));
  EXPECT_EQ(seen[5].Path(), "/posted");
  EXPECT_EQ(seen[5].head.substr(0, 5), "POST ");
  EXPECT_EQ(seen[5].body, "payload");
}

TEST_F(HttpClientTest, AStalledBodyTimesOutAndFreesTheConnection) {
  std::atomic<bool> peerSawClose{false};
  std::atomic<bool> replied{false};
  ScriptedServer server([&](const SeenRequest&) -> ScriptedServer::Answer {
    return {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part", {}, [&](int fd) {
              replied = true;
              char byte;
              for (int i = 0; i < 2000; ++i) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 10) > 0) {
                  peerSawClose = recv(fd, &byte, 1, 0) <= 0;
                  return;
                }
              }
            }};
  });
  HttpRequestSpec spec;
  spec.url = Base(server) + "/stall";
  spec.timeoutSeconds = 30;
  const ClientResult result = Run(std::move(spec), [&] {
    for (int i = 0; i < 20000 && !replied; ++i) std::this_thread::yield();
    OnLoop([&] { clock->Advance(31'000'000'000ull); });
  });
  EXPECT_EQ(result.code, neterr::kHttpResponseTimedOut);
  for (int i = 0; i < 400 && !peerSawClose; ++i) usleep(5000);
  EXPECT_TRUE(peerSawClose);
}

TEST_F(HttpClientTest, CancelFromTheResponseHeadEndsEverything) {
  ScriptedServer server(
      [&](const SeenRequest&) -> ScriptedServer::Answer { return {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}; });
  bool completed = false;
  bool sawHead = false;
  Soon([&] {
    HttpRequestCallables callables =
        HttpRequestCallables::Quiet([&](PropertyMap, std::string, NetErrorCode) { completed = true; });
    callables.exchange.responseHead = [&](ResponseHead) {
      sawHead = true;
      handle_();
      Soon([&] { Quit(); });
    };
    HttpRequestSpec spec;
    spec.url = Base(server) + "/";
    handle_ = StartHttpRequest({}, std::move(spec), std::move(callables));
  });
  RunLoop();
  EXPECT_TRUE(sawHead);
  EXPECT_FALSE(completed);
  EXPECT_EQ(pacer_.pacer.CounterA(), 0u);
}

TEST_F(HttpClientTest, RouteFailureReachesTheCompletion) {
  HttpRequestSpec spec;
  spec.url = "http://" + FormatEndpoint(test::ClosedLoopbackPort()) + "/";
  EXPECT_EQ(Run(std::move(spec)).code, neterr::kConnectionRefused);
  PropertyMap disabled;
  disabled.Set(Value(kRouteProtocolKey), Value(kProxyDisabled));
  ClientResult result;
  Soon([&] {
    HttpRequestRoute route;
    route.routeSettings = disabled;
    HttpRequestSpec request;
    request.url = "http://127.0.0.1:1/";
    handle_ = StartHttpRequest(std::move(route), std::move(request),
                               HttpRequestCallables::Quiet([&](PropertyMap, std::string, NetErrorCode code) {
                                 result.code = code;
                                 Quit();
                               }));
  });
  RunLoop();
  EXPECT_EQ(result.code, neterr::kProxyTcpDisabled);
}

}  // namespace
}  // namespace bh
