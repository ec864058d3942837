// The request callbacks of the server handle against a connection of the
// test's own.
#include <gtest/gtest.h>

#include "net/http/HttpRequestHead.h"
#include "net/http/HttpServerHandle.h"
#include "tests/net/http/FakeRequestSocket.h"

namespace bh {
namespace {

class HttpServerHandleTest : public ::testing::Test {
 protected:
  // A handle whose request handler records the head and runs `onRequest`.
  void MakeHandle(int64_t maxBody) {
    handle = HttpServerHandle::Create(
        [this](HttpRequestHead h, HttpRespondFunction r) {
          heads.push_back(h);
          respond = std::move(r);
          if (onRequest) onRequest();
        },
        [this](NetErrorCode code) { closedCodes.push_back(code); }, maxBody);
  }
  // One request on a fresh fake connection.
  void Request(int64_t contentLength, uint32_t version = 110) {
    connection = test::FakeRequestSocket::Make(&fake);
    HttpRequestHead head;
    head.method = "POST";
    head.path = "/in";
    head.version = version;
    head.contentLength = contentLength;
    handle->HandleRequest(std::move(head), connection);
  }
  void Deliver(std::string bytes) { fake->User()->OnReceived(std::move(bytes)); }
  // Asks for the body; the end callable records it and replies 201.
  void AskForBody(uint32_t status = 0, HttpBodyTransform transform = nullptr) {
    respond(status, {}, {}, std::move(transform), [this](std::string body, HttpTrailers trailers, HttpReplyFunction reply) {
      bodies.push_back(body);
      lastTrailers = std::move(trailers);
      reply(201, {{"Content-Type", "text/plain"}}, "stored");
    });
  }

  InterfacePtr<IHTTPServerSocketUser> handle;
  test::FakeRequestSocket* fake = nullptr;
  InterfacePtr<IHTTPRequestSocket> connection;
  std::vector<HttpRequestHead> heads;
  HttpRespondFunction respond;
  std::function<void()> onRequest;
  std::vector<std::string> bodies;
  HttpTrailers lastTrailers;
  std::vector<NetErrorCode> closedCodes;
};

TEST_F(HttpServerHandleTest, DeclaredBodyOverTheMaximumIsRefusedBeforeTheHandler) {
  MakeHandle(100);
  const struct {
    int64_t length;
    uint32_t version;
    bool handled;
    const char* log;
  } cases[] = {
      {-1, 110, true, ""},
      {100, 110, true, ""},
      {101, 110, false, "reply:413 v110 len0 body= end finish"},
      {101, 100, false, "reply:413 v100 len0 body= end finish"},
  };
  for (const auto& c : cases) {
    heads.clear();
    Request(c.length, c.version);
    EXPECT_EQ(heads.size(), c.handled ? 1u : 0u) << c.length;
    EXPECT_EQ(fake->Joined(), c.log) << c.length;
  }
}

TEST_F(HttpServerHandleTest, ImmediateAnswerSendsNoContinue) {
  MakeHandle(100);
  onRequest = [this] { respond(404, {{"Content-Type", "text/plain"}}, "none", nullptr, nullptr); };
  Request(10);
  EXPECT_EQ(fake->Joined(), "reply:404 v110 len4 body=none end finish");
  EXPECT_EQ(fake->lastHead.headers["Content-Type"], "text/plain");
  EXPECT_EQ(fake->User(), nullptr);
}

TEST_F(HttpServerHandleTest, AskingForTheBodySendsContinueAndCollectsIt) {
  MakeHandle(100);
  for (const uint32_t status : {0u, 100u}) {
    bodies.clear();
    onRequest = [this, status] { AskForBody(status); };
    Request(-1);
    EXPECT_EQ(fake->Joined(), "continue") << status;
    ASSERT_NE(fake->User(), nullptr);
    Deliver("abc");
    Deliver("def");
    fake->User()->OnEnd(HttpTrailers{{"x-check", "ok"}});
    EXPECT_EQ(bodies, std::vector<std::string>{"abcdef"});
    EXPECT_EQ(lastTrailers["x-check"], "ok");
    EXPECT_EQ(fake->Joined(), "continue reply:201 v110 len6 body=stored end finish") << status;
    EXPECT_EQ(fake->User(), nullptr);
  }
}

TEST_F(HttpServerHandleTest, BodyGrowingPastTheMaximumIsRefused) {
  MakeHandle(10);
  onRequest = [this] { AskForBody(); };
  Request(-1, 100);
  Deliver("123456");
  Deliver("7890");
  Deliver("x");
  EXPECT_EQ(fake->Joined(), "continue reply:413 v100 len0 body= end finish");
  EXPECT_EQ(fake->User(), nullptr);
  EXPECT_TRUE(bodies.empty());
}

TEST_F(HttpServerHandleTest, LimitCountsBytesBeforeTheTransform) {
  MakeHandle(10);
  onRequest = [this] { AskForBody(0, [](std::string piece) { return piece + piece; }); };
  Request(-1);
  Deliver("12345");
  Deliver("67890");
  fake->User()->OnEnd({});
  EXPECT_EQ(bodies, std::vector<std::string>{"1234512345" "6789067890"});
}

TEST_F(HttpServerHandleTest, EarlyCloseDropsTheReaderSilently) {
  MakeHandle(100);
  onRequest = [this] { AskForBody(); };
  Request(-1);
  Deliver("half");
  IHTTPRequestSocketUser* reader = fake->User();
  fake->SetUser(nullptr);
  reader->OnClosed(10054);
  EXPECT_TRUE(bodies.empty());
  EXPECT_EQ(fake->Joined(), "continue");
}

TEST_F(HttpServerHandleTest, AskingForTheBodyOfAnEndedConnectionInstallsNothing) {
  MakeHandle(100);
  Request(-1);  // the handler keeps `respond` for later
  connection->Close();
  AskForBody();
  EXPECT_EQ(fake->User(), nullptr);
  EXPECT_TRUE(bodies.empty());
}

TEST_F(HttpServerHandleTest, ServerEndIsReportedToTheClosedHandler) {
  MakeHandle(100);
  handle->OnClosed(10050);
  EXPECT_EQ(closedCodes, std::vector<NetErrorCode>{10050});
}

}  // namespace
}  // namespace bh
