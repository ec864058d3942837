#include "net/stream/ReadGateSocket.h"

#include <gtest/gtest.h>

#include "core/lifetime/LiveObjectCount.h"
#include "tests/net/FakeConnection.h"
#include "tests/net/NetTestSupport.h"

namespace bh {
namespace {

using test::FakeConnection;
using test::LoggingBufferedUser;

constexpr uint32_t kPaused = ReadGateSocket::kReadPausedPropertyId;
constexpr uint32_t kSlice = ReadGateSocket::kReadSlicePropertyId;

class ReadGateSocketTest : public test::NetLoopTest {
 protected:
  ReadGateSocketTest() {
    inner = FakeConnection::Make(&fake);
    gate = ReadGateSocket::Create(inner);
    props = CastTo<IProp>(gate.Get());
    gate->SetUser(&user);
  }
  ~ReadGateSocketTest() override {
    if (gate) gate->Close();
  }
  // One turn of the main loop: what is queued now runs.
  void Turn() {
    Soon([this] { Quit(); });
    RunLoop();
  }
  ReadGateSocket& Gate() { return *static_cast<ReadGateSocket*>(gate.Get()); }

  FakeConnection* fake = nullptr;
  InterfacePtr<IBufferedSocket> inner;
  InterfacePtr<IBufferedSocket> gate;
  IProp* props = nullptr;
  LoggingBufferedUser user;
};

TEST_F(ReadGateSocketTest, WithoutALimitReceiveAndEverythingElsePassThrough) {
  fake->pieces = {"hello"};
  EXPECT_EQ(gate->Receive(1000), "hello");
  EXPECT_EQ(fake->limits, (std::vector<uint32_t>{1000}));
  EXPECT_EQ(props->Get(Value(kSlice)), Value(0xFFFFFFFFu));
  EXPECT_EQ(props->Get(Value(kPaused)), Value(int32_t(0)));
  EXPECT_EQ(gate->Send("abc", 2), "c");
  EXPECT_EQ(fake->sent, "ab");
  gate->RequestWritable();
  EXPECT_EQ(fake->writableRequests, 1);
  gate->SetSendBufferSize(5000);
  EXPECT_EQ(gate->GetSendBufferSize(), 5000u);
  EXPECT_EQ(gate->SendChunkSize(), 3000u);
  EXPECT_EQ(gate->GetRemoteAddress(), "remote");
  EXPECT_EQ(gate->GetUser(), static_cast<ISocketUser*>(&user));
  fake->RaiseReadable();
  fake->RaiseWritable();
  EXPECT_EQ(user.Joined(), "readable writable");
  EXPECT_NE(CastTo<ISocket>(gate.Get()), nullptr);
  EXPECT_NE(fake->User(), nullptr);
  EXPECT_EQ(fake->User()->Cast(IBufferedSocketUser::kId), static_cast<void*>(fake->User()));
}

TEST_F(ReadGateSocketTest, AFullSliceBringsOneMoreReadableOnTheNextTurn) {
  EXPECT_EQ(props->Set(Value(kSlice), Value(65536)), Value(0xFFFFFFFFu));
  fake->pieces = {std::string(200000, 'x')};
  EXPECT_EQ(gate->Receive(1000000).size(), 65536u);
  EXPECT_TRUE(Gate().IsRenotifyPending());
  EXPECT_EQ(gate->Receive(1000000).size(), 65536u);  // no second task
  EXPECT_EQ(fake->limits, (std::vector<uint32_t>{65536, 65536}));
  EXPECT_EQ(user.Joined(), "");
  Turn();
  EXPECT_EQ(user.Joined(), "readable");
  EXPECT_FALSE(Gate().IsRenotifyPending());
  // A limit at or below the slice passes through; fewer bytes than the
  // slice post nothing.
  EXPECT_EQ(gate->Receive(100).size(), 100u);
  fake->pieces = {"short"};
  EXPECT_EQ(gate->Receive(1000000), "short");
  EXPECT_FALSE(Gate().IsRenotifyPending());
  Turn();
  EXPECT_EQ(user.Joined(), "readable");
  // -1 (or any integer of all ones) is no limit again.
  EXPECT_EQ(props->Set(Value(int64_t(-1)), Value(1)), Value());
  EXPECT_EQ(props->Set(Value(kSlice), Value(int64_t(-1))), Value(65536u));
  EXPECT_EQ(props->Get(Value(uint64_t(kSlice))), Value(0xFFFFFFFFu));
}

TEST_F(ReadGateSocketTest, APausedGateHoldsReadingBackAndResumingSignalsOnce) {
  fake->pieces = {"waiting"};
  EXPECT_EQ(props->Set(Value(kPaused), Value(1)), Value(int32_t(0)));
  fake->RaiseReadable();
  EXPECT_EQ(gate->BytesAvailable(), 0u);
  EXPECT_EQ(gate->Receive(100), "");
  EXPECT_TRUE(fake->limits.empty());
  EXPECT_EQ(user.Joined(), "");
  EXPECT_EQ(props->Set(Value(kPaused), Value(0)), Value(int32_t(1)));
  EXPECT_EQ(props->Set(Value(kPaused), Value(0)), Value(int32_t(0)));  // off again: nothing more
  Turn();
  EXPECT_EQ(user.Joined(), "readable");
  EXPECT_EQ(gate->BytesAvailable(), 7u);
  // Paused again before the turn: the resume signal is withdrawn.
  props->Set(Value(kPaused), Value("yes"));
  props->Set(Value(kPaused), Value(0));
  props->Set(Value(kPaused), Value(true));
  Turn();
  EXPECT_EQ(user.Joined(), "readable");
  EXPECT_EQ(props->Get(Value(kPaused)), Value(int32_t(1)));
}

TEST_F(ReadGateSocketTest, OtherPropertiesReachTheInnermostSocketThroughNestedGates) {
  InterfacePtr<IBufferedSocket> outer = ReadGateSocket::Create(gate);
  IProp* outerProps = CastTo<IProp>(outer.Get());
  EXPECT_TRUE(outerProps->Set(Value(FakeConnection::kOwnKey), Value("deep")).IsEmpty());
  EXPECT_EQ(fake->own, Value("deep"));
  EXPECT_EQ(outerProps->Get(Value(FakeConnection::kOwnKey)), Value("deep"));
  EXPECT_EQ(outerProps->GetRef(Value(FakeConnection::kOwnKey)), Value("deep"));
  int visits = 0;
  outerProps->ForEach(0, [&](const Value& key, const Value&) {
    ++visits;
    EXPECT_EQ(key, Value(FakeConnection::kOwnKey));
  });
  EXPECT_EQ(visits, 1);
  // Each gate answers its own switches.
  outerProps->Set(Value(kPaused), Value(1));
  EXPECT_EQ(props->Get(Value(kPaused)), Value(int32_t(0)));
  // GetRef of a gate's own id is the inner socket's answer.
  EXPECT_TRUE(outerProps->GetRef(Value(kPaused)).IsEmpty());
  outer->Close();
  EXPECT_EQ(fake->closes, 1);
  gate = nullptr;
}

TEST_F(ReadGateSocketTest, TheInnerSocketsEndReachesTheUserOnceAndLeavesNothingBehind) {
  EXPECT_EQ(props->Set(Value(kSlice), Value(4)), Value(0xFFFFFFFFu));
  fake->pieces = {"12345678"};
  EXPECT_EQ(gate->Receive(100), "1234");
  ASSERT_TRUE(Gate().IsRenotifyPending());
  fake->RaiseClosed(neterr::kConnectionReset);
  EXPECT_EQ(user.Joined(), "closed:10054");
  EXPECT_EQ(fake->closes, 0);  // it ended by itself: not closed again
  EXPECT_FALSE(Gate().IsRenotifyPending());
  EXPECT_EQ(gate->GetUser(), nullptr);
  EXPECT_EQ(gate->Receive(100), "");
  EXPECT_EQ(gate->Send("x", 1), "x");
  EXPECT_TRUE(props->Get(Value(FakeConnection::kOwnKey)).IsEmpty());
  EXPECT_TRUE(props->GetRef(Value(FakeConnection::kOwnKey)).IsEmpty());
  EXPECT_EQ(props->Get(Value(kSlice)), Value(4u));
  Turn();
  EXPECT_EQ(user.Joined(), "closed:10054");
}

TEST_F(ReadGateSocketTest, CloseAndDestructionCloseTheInnerSocketOnceAndWithdrawTheSignal) {
  const uint64_t live = GetLiveObjectCount();
  props->Set(Value(kSlice), Value(1));
  fake->pieces = {"ab"};
  EXPECT_EQ(gate->Receive(100), "a");
  gate->Close();
  EXPECT_EQ(fake->closes, 1);
  EXPECT_EQ(gate->GetUser(), nullptr);
  Turn();
  EXPECT_EQ(user.Joined(), "");

  // Destroyed with a signal pending.
  InterfacePtr<IBufferedSocket> other = ReadGateSocket::Create(inner);
  other->SetUser(&user);
  CastTo<IProp>(other.Get())->Set(Value(kSlice), Value(1));
  EXPECT_EQ(other->Receive(100), "b");
  other = nullptr;
  EXPECT_EQ(fake->closes, 2);
  EXPECT_EQ(GetLiveObjectCount(), live);
  Turn();
  EXPECT_EQ(user.Joined(), "");
}

TEST_F(ReadGateSocketTest, PendingOutputIsAskedOfTheUser) {
  class Holding final : public IBufferedSocketUser {
   public:
    void* Cast(InterfaceId id) override {
      return id == IObj::kId || id == ISocketUser::kId || id == kId ? static_cast<IBufferedSocketUser*>(this)
                                                                     : nullptr;
    }
    void AddRef() override {}
    void Release() override {}
    void OnClosed(NetErrorCode) override {}
    void OnReadable() override {}
    void OnWritable() override {}
    uint32_t PendingOutputBytes() override { return 42; }
  } holding;
  gate->SetUser(&holding);
  EXPECT_EQ(fake->AskPendingOutput(), 42u);
  gate->SetUser(nullptr);
  EXPECT_EQ(fake->AskPendingOutput(), 0u);
}

}  // namespace
}  // namespace bh
