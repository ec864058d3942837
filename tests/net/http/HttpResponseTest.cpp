// The response object of one request against a connection of the test's
// own; posted reports run on the real main loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/misc/DebugMode.h"

#include "core/object/IMsg.h"
#include "core/object/IObsProp.h"
#include "core/object/IOwned.h"
#include "core/object/IProp.h"
#include "core/object/ISetup.h"
#include "net/http/HttpRequestHead.h"
#include "net/http/HttpResponse.h"
#include "tests/net/NetTestSupport.h"
#include "tests/net/http/FakeRequestSocket.h"

namespace bh {
namespace {

constexpr NetErrorCode kOverflow = 0x100c312;
constexpr NetErrorCode kInterrupted = 0x100c301;
const std::string kOverflowReply = "reply:413 v0 len-1 body=413 request overflow\r\n end finish";

class HttpResponseTest : public test::NetLoopTest {
 protected:
  HttpResponseTest() {
    head.method = "POST";
    head.path = "/upload";
    head.host = "example.test";
    head.version = 110;
  }

  // Makes the response over a fresh fake connection; the log starts empty.
  void Make() {
    connection = test::FakeRequestSocket::Make(&fake);
    response = CreateHttpResponse(head, connection);
    ASSERT_TRUE(response);
    ASSERT_EQ(fake->Joined(), "suspend:1");
    fake->log.clear();
    response->SetErrorHandler([this](NetErrorCode code) { errors.push_back(code); });
  }
  void Deliver(std::string bytes) { fake->User()->OnReceived(std::move(bytes)); }
  void EndBody() { fake->User()->OnEnd(HttpTrailers{{"x-sum", "1"}}); }
  // Runs what is posted so far, then stops.
  void RunPosted() {
    Soon([this] { Quit(); });
    RunLoop();
  }
  HttpBodyHandler Collect() {
    return [this](std::string body) { bodies.push_back(std::move(body)); };
  }

  HttpRequestHead head;
  test::FakeRequestSocket* fake = nullptr;
  InterfacePtr<IHTTPRequestSocket> connection;
  InterfacePtr<IHttpResponse> response;
  std::vector<NetErrorCode> errors;
  std::vector<std::string> bodies;
};

TEST_F(HttpResponseTest, IsATreeObjectHoldingTheRequestAndTheConnection) {
  head.contentLength = 5;
  Make();
  ASSERT_NE(fake->User(), nullptr);
  EXPECT_EQ(response->GetConnection(), connection.Get());
  EXPECT_EQ(response->GetClientAddress(), connection->GetRemoteAddress());
  EXPECT_EQ(response->GetRequest().path, "/upload");
  EXPECT_EQ(response->GetRequest().contentLength, 5);
  EXPECT_FALSE(response->IsBodyComplete());
  EXPECT_EQ(response->Cast(IHttpResponse::kId), static_cast<void*>(response.Get()));
  for (InterfaceId id : {IProp::kId, IObsProp::kId, IKeyObs::kId, IOwned::kId, IMsg::kId, ISetup::kId, IObj::kId}) {
    EXPECT_NE(response->Cast(id), nullptr) << std::hex << id;
  }
  IProp* properties = CastTo<IProp>(response.Get());
  properties->Set(Value("note"), Value("kept"));
  EXPECT_EQ(properties->Get(Value("note")).GetString(), "kept");
  // The user answers the socket-user family with itself.
  IHTTPRequestSocketUser* user = fake->User();
  EXPECT_NE(user->Cast(ISocketUser::kId), nullptr);
  EXPECT_NE(user->Cast(IStrmSocketUser::kId), nullptr);
}

TEST_F(HttpResponseTest, CollectsTheBodyAndDeliversItAtTheEnd) {
  head.contentLength = 11;
  Make();
  response->WaitForBody(100, Collect());
  EXPECT_EQ(fake->Joined(), "suspend:0 continue");
  Deliver("hello ");
  Deliver("world");
  EXPECT_TRUE(bodies.empty());
  EndBody();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], "hello world");
  EXPECT_TRUE(response->IsBodyComplete());
  // Delivered at the end of the body: a copy, the body stays.
  EXPECT_EQ(response->TakeBody(), "hello world");
  EXPECT_EQ(response->TakeBody(), "");
  EXPECT_TRUE(errors.empty());
}

TEST_F(HttpResponseTest, DeclaredBodyOverTheMaximumIsRefusedWithoutContinue) {
  head.contentLength = 101;
  Make();
  response->WaitForBody(100, Collect());
  EXPECT_EQ(fake->Joined(), kOverflowReply);
  EXPECT_EQ(response->GetConnection(), nullptr);
  EXPECT_EQ(fake->User(), nullptr);
  EXPECT_TRUE(errors.empty()) << "reported from the loop, not inside the call";
  RunPosted();
  EXPECT_EQ(errors, std::vector<NetErrorCode>{kOverflow});
  EXPECT_TRUE(bodies.empty());
}

TEST_F(HttpResponseTest, DeclaredBodyOfExactlyTheMaximumIsRead) {
  head.contentLength = 100;
  Make();
  response->WaitForBody(100, Collect());
  EXPECT_EQ(fake->Joined(), "suspend:0 continue");
}

TEST_F(HttpResponseTest, GrowingBodyIsRefusedAsSoonAsItPassesTheMaximum) {
  head.contentLength = -1;  // chunked
  Make();
  response->WaitForBody(10, Collect());
  Deliver("123456");
  Deliver("7890");  // exactly 10
  fake->log.clear();
  Deliver("x");
  EXPECT_EQ(fake->Joined(), kOverflowReply);
  EXPECT_EQ(errors, std::vector<NetErrorCode>{kOverflow});
  EXPECT_EQ(response->TakeBody(), "1234567890");
  EXPECT_EQ(response->GetConnection(), nullptr);
  RunPosted();
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_TRUE(bodies.empty());
}

TEST_F(HttpResponseTest, BodyCompleteBeforeWaitingIsDeliveredFromTheLoop) {
  head.contentLength = 4;
  Make();
  // Reading is resumed by a handler that looks at the body later.
  response->WaitForBody(100, nullptr);
  EXPECT_EQ(fake->Joined(), "suspend:1");
  Deliver("data");
  EndBody();
  EXPECT_TRUE(response->IsBodyComplete());
  response->WaitForBody(100, Collect());
  EXPECT_TRUE(bodies.empty()) << "never inside the call";
  RunPosted();
  EXPECT_EQ(bodies, std::vector<std::string>{"data"});
  // Delivered by the posted task: the body was moved out.
  EXPECT_EQ(response->TakeBody(), "");
}

TEST_F(HttpResponseTest, CollectedBodyOverANewMaximumIsRefused) {
  head.contentLength = -1;
  Make();
  response->WaitForBody(100, nullptr);
  Deliver("twelve bytes");
  EndBody();
  fake->log.clear();
  response->WaitForBody(5, Collect());
  EXPECT_EQ(fake->Joined(), kOverflowReply);
  RunPosted();
  EXPECT_EQ(errors, std::vector<NetErrorCode>{kOverflow});
  EXPECT_TRUE(bodies.empty());
}

TEST_F(HttpResponseTest, EarlyCloseIsReportedWithItsCode) {
  const struct {
    NetErrorCode code;
    NetErrorCode reported;
  } cases[] = {{0, kInterrupted}, {10054, 10054}, {0x100c311, 0x100c311}};
  for (const auto& c : cases) {
    errors.clear();
    Make();
    response->WaitForBody(100, Collect());
    fake->log.clear();
    IHTTPRequestSocketUser* user = fake->User();
    fake->SetUser(nullptr);  // the connection forgets its user as it ends
    user->OnClosed(c.code);
    EXPECT_EQ(errors, std::vector<NetErrorCode>{c.reported}) << c.code;
    EXPECT_EQ(response->GetConnection(), nullptr);
    EXPECT_EQ(fake->Joined(), "") << "an ended connection is not ended again";
    EXPECT_TRUE(bodies.empty());
  }
}

TEST_F(HttpResponseTest, DetachHandsTheConnectionOver) {
  Make();
  response->WaitForBody(100, Collect());
  fake->log.clear();
  InterfacePtr<IHTTPRequestSocket> taken = response->Detach();
  EXPECT_EQ(taken.Get(), connection.Get());
  EXPECT_EQ(fake->User(), nullptr);
  EXPECT_EQ(response->GetConnection(), nullptr);
  response = nullptr;
  EXPECT_EQ(fake->Joined(), "suspend:0") << "left open for its new owner";
  EXPECT_TRUE(errors.empty());
}

TEST_F(HttpResponseTest, CloseAndReleaseEndTheLinkAndReportNothing) {
  for (const bool close : {true, false}) {
    head.contentLength = 3;
    Make();
    response->WaitForBody(100, nullptr);
    Deliver("abc");
    EndBody();
    response->WaitForBody(100, Collect());  // posts the delivery
    fake->log.clear();
    if (close) {
      response->Close();
      EXPECT_EQ(response->GetConnection(), nullptr);
    }
    response = nullptr;
    EXPECT_EQ(fake->Joined(), "finish") << close;
    EXPECT_EQ(fake->User(), nullptr);
    RunPosted();
    EXPECT_TRUE(bodies.empty()) << "a withdrawn delivery never runs";
    EXPECT_TRUE(errors.empty());
  }
}

TEST_F(HttpResponseTest, DebugModeTracesTheExchange) {
  head.contentLength = 7;
  Make();
  SetDebugMode(1);
  ::testing::internal::CaptureStdout();
  response->WaitForBody(100, Collect());
  response->Close();
  const std::string trace = ::testing::internal::GetCapturedStdout();
  SetDebugMode(0);
  EXPECT_THAT(trace, ::testing::MatchesRegex("[0-9:]+ wfb      127\\.0\\.0\\.2:4321 POST example\\.test/upload  0 7\n"
                                             "[0-9:]+ close\\(\\)  127\\.0\\.0\\.2:4321 POST example\\.test/upload\n"));
}

}  // namespace
}  // namespace bh
