// The gate that holds a new connection until its first bytes arrive.
#include "web/front/ports/ConnectionIntake.h"

#include <gtest/gtest.h>

#include "core/app/Application.h"
#include "core/lifetime/RefCounted.h"
#include "net/http/IHTTPRequestSocket.h"
#include "tests/core/LoopFixture.h"
#include "tests/net/http/client/FakeStream.h"

namespace bh::test {
namespace {

// The stage after the gate: it takes the stream's events from then on.
class NextStage final : public IStrmSocketUser {
 public:
  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == ISocketUser::kId || id == IStrmSocketUser::kId
               ? static_cast<IStrmSocketUser*>(this)
               : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode) override {}
  void OnReceived(std::string&& bytes) override { received += bytes; }
  void OnWritable() override {}
  uint32_t PendingOutputBytes() override { return 0; }

  std::string received;
};

class FirstBytesGateTest : public ::testing::Test {
 protected:
  HttpWrapCancel Start(uint64_t timeoutMs = 5000) {
    return ports::StartFirstBytesGate(
        streamRef,
        [this](InterfacePtr<IStrmSocket> ready, NetErrorCode code) -> HttpWrapCancel {
          ++calls;
          lastCode = code;
          handed = ready;
          if (ready) ready->SetUser(&next);
          return [this] { ++nextCancels; };
        },
        timeoutMs);
  }
  void Feed(const std::string& bytes) { stream->user_->OnReceived(std::string(bytes)); }

  ScopedManualClock clock;
  FakeStream* stream = new RefCounted<FakeStream>();
  InterfacePtr<IStrmSocket> streamRef{static_cast<IStrmSocket*>(stream)};
  NextStage next;
  InterfacePtr<IStrmSocket> handed;
  int calls = 0;
  int nextCancels = 0;
  NetErrorCode lastCode = 0;
};

TEST_F(FirstBytesGateTest, HandsOnAfterTenBytesWithEveryByte) {
  HttpWrapCancel cancel = Start();
  Feed("GET / HT");
  Feed("T");
  EXPECT_EQ(calls, 0) << "nine bytes are not enough";
  Feed("P/1.1\r\n");
  ASSERT_EQ(calls, 1);
  EXPECT_EQ(lastCode, 0u);
  EXPECT_EQ(handed.Get(), streamRef.Get());
  EXPECT_EQ(next.received, "GET / HTTP/1.1\r\n");
  EXPECT_FALSE(stream->closed);
  // The caller's handle now cancels the next stage.
  cancel();
  EXPECT_EQ(nextCancels, 1);
  cancel();
  EXPECT_EQ(nextCancels, 1);

  // A first read of 300 bytes goes on whole at once.
  FakeStream* other = new RefCounted<FakeStream>();
  streamRef = InterfacePtr<IStrmSocket>(static_cast<IStrmSocket*>(other));
  stream = other;
  next.received.clear();
  HttpWrapCancel second = Start();
  Feed(std::string(300, 'x'));
  EXPECT_EQ(next.received, std::string(300, 'x'));
}

TEST_F(FirstBytesGateTest, EndBeforeTheBytesGivesTheCode) {
  const struct {
    NetErrorCode code;
    NetErrorCode expected;
  } cases[] = {{0, neterr::kHttpSessionInterrupted}, {neterr::kConnectionReset, neterr::kConnectionReset}};
  for (const auto& c : cases) {
    FakeStream* fresh = new RefCounted<FakeStream>();
    streamRef = InterfacePtr<IStrmSocket>(static_cast<IStrmSocket*>(fresh));
    stream = fresh;
    calls = 0;
    HttpWrapCancel cancel = Start();
    Feed("hello");
    stream->user_->OnClosed(c.code);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(lastCode, c.expected);
    EXPECT_FALSE(handed);
  }
}

TEST_F(FirstBytesGateTest, CancelAndTimeOutCloseTheStream) {
  HttpWrapCancel cancel = Start();
  Feed("GET");
  cancel();
  EXPECT_TRUE(stream->closed);
  EXPECT_EQ(calls, 0);
  cancel();

  // A client that never sends enough is dropped at the time-out.
  FakeStream* idle = new RefCounted<FakeStream>();
  streamRef = InterfacePtr<IStrmSocket>(static_cast<IStrmSocket*>(idle));
  stream = idle;
  HttpWrapCancel waiting = Start(2000);
  Feed("123456789");
  Application& app = GetApplication();
  clock->Advance(1'999'000'000);
  while (app.RunDueTimedTask()) {
  }
  EXPECT_EQ(calls, 0);
  clock->Advance(2'000'000);
  while (app.RunDueTimedTask()) {
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lastCode, neterr::kTimedOut);
  EXPECT_TRUE(idle->closed);
}

}  // namespace
}  // namespace bh::test
