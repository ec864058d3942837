#include "net/throttle/ThrottledStreamAdapter.h"

#include <thread>

#include <gtest/gtest.h>

#include "core/lifetime/LiveObjectCount.h"
#include "core/meter/TrafficMeter.h"
#include "core/time/Clock.h"
#include "net/socket/TcpSocket.h"
#include "net/throttle/ConsumerProperties.h"
#include "net/throttle/GroupBucket.h"
#include "net/throttle/Throttle.h"
#include "tests/net/FakeConnection.h"
#include "tests/net/NetTestSupport.h"
#include "tests/net/throttle/FakeProducer.h"

namespace bh {
namespace {

using test::FakeConnection;
using test::FakeProducer;

constexpr uint32_t kStay = IConsumer::kGrantStay;

// A stream user that keeps what it receives, logs its calls and may send
// from OnWritable.
class StreamUser final : public IStrmSocketUser {
 public:
  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == ISocketUser::kId || id == IStrmSocketUser::kId
               ? static_cast<IStrmSocketUser*>(this)
               : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode code) override {
    log.push_back("closed:" + std::to_string(code));
    if (onClosed) onClosed(code);
  }
  void OnReceived(std::string&& bytes) override {
    received += bytes;
    ++receives;
    if (onReceived) onReceived(bytes);
  }
  void OnWritable() override {
    log.push_back("writable");
    if (onWritable) onWritable();
  }
  uint32_t PendingOutputBytes() override { return pending; }

  std::string received;
  int receives = 0;
  std::vector<std::string> log;
  uint32_t pending = 0;
  std::function<void(const std::string&)> onReceived;
  std::function<void()> onWritable;
  std::function<void(NetErrorCode)> onClosed;
};

uint64_t Counted(const TrafficMeter& meter) { return meter.CurrentSecondBytes() + meter.NextSecondBytes(); }

Value ThrottlePair(const InterfacePtr<IProducer>& in, const InterfacePtr<IProducer>& out) {
  return Value(ObjectList{InterfacePtr<IObj>(in), InterfacePtr<IObj>(out)});
}

class ThrottledStreamAdapterTest : public test::NetLoopTest {
 protected:
  ThrottledStreamAdapterTest() {
    inner = FakeConnection::Make(&fake);
    stream = CreateThrottledStreamAdapter(inner);
    props = CastTo<IProp>(stream.Get());
    stream->SetUser(&user);
  }
  ~ThrottledStreamAdapterTest() override {
    if (stream) stream->Close();
  }
  ThrottledStreamAdapter& Adapter() { return *static_cast<ThrottledStreamAdapter*>(stream.Get()); }
  IConsumer* In() { return &Adapter().Incoming(); }
  IConsumer* Out() { return &Adapter().Outgoing(); }
  uint32_t Now() { return uint32_t(MonotonicMilliseconds()); }
  // Limits both directions with fake throttles.
  void Throttle() {
    inThrottle = FakeProducer::Make(&inFake);
    outThrottle = FakeProducer::Make(&outFake);
    EXPECT_EQ(props->Set(Value(kThrottlesKey), ThrottlePair(inThrottle, outThrottle)), Value(int32_t(1)));
  }
  void Turn() {
    Soon([this] { Quit(); });
    RunLoop();
  }

  FakeConnection* fake = nullptr;
  InterfacePtr<IBufferedSocket> inner;
  InterfacePtr<IStrmSocket> stream;
  IProp* props = nullptr;
  StreamUser user;
  FakeProducer* inFake = nullptr;
  FakeProducer* outFake = nullptr;
  InterfacePtr<IProducer> inThrottle;
  InterfacePtr<IProducer> outThrottle;
};

TEST_F(ThrottledStreamAdapterTest, WithoutThrottlesItPassesEverythingAndCountsItOnTheMeters) {
  TrafficMeter inMeter, outMeter, otherOut;
  const Value meters(PointerList{&inMeter, nullptr, &outMeter, &otherOut});
  EXPECT_EQ(props->Set(Value(kTrafficMetersPropertyId), meters), Value(int32_t(1)));
  fake->receiveBuffer = 65536;
  fake->sendBuffer = 32768;
  fake->pieces = {"ab", "cde"};
  fake->RaiseReadable();
  EXPECT_EQ(user.received, "abcde");
  EXPECT_EQ(fake->limits, (std::vector<uint32_t>(3, 0xFFFFFFFFu)));
  EXPECT_EQ(stream->Send("hello"), "");
  EXPECT_EQ(fake->sent, "hello");
  // The first bytes of each direction set that buffer to 4096.
  EXPECT_EQ(fake->receiveBuffer, 4096u);
  EXPECT_EQ(fake->sendBuffer, 4096u);
  EXPECT_EQ(Counted(inMeter), 5u);
  EXPECT_EQ(Counted(outMeter), 5u);
  EXPECT_EQ(Counted(otherOut), 5u);
  fake->RaiseWritable();
  stream->RequestWritable();
  EXPECT_EQ(user.log, (std::vector<std::string>{"writable"}));
  EXPECT_EQ(fake->writableRequests, 1);
  // Without a null every meter is outgoing.
  props->Set(Value(kTrafficMetersPropertyId), Value(PointerList{&inMeter}));
  fake->pieces = {"x"};
  fake->RaiseReadable();
  stream->Send("yz");
  EXPECT_EQ(Counted(inMeter), 7u);
  // Closing inside OnReceived ends the drain after that call.
  fake->pieces = {"one", "two"};
  user.onReceived = [&](const std::string&) { stream->Close(); };
  fake->RaiseReadable();
  EXPECT_EQ(user.received, "abcdexone");
  EXPECT_EQ(fake->pieces.size(), 1u);
  EXPECT_EQ(fake->closes, 1);
}

TEST_F(ThrottledStreamAdapterTest, PropertiesOfItsOwnAnswerOneAndOthersReachTheInnerSocket) {
  const std::vector<uint32_t> own = {kInLimitKey,     kOutLimitKey,        kInPriorityKey,
                                     kOutPriorityKey, kInPriorityGroupKey, kOutPriorityGroupKey,
                                     kThrottlesKey,   kGroupBucketsPropertyId, kTrafficMetersPropertyId};
  for (uint32_t key : own) {
    EXPECT_EQ(props->Set(Value(key), Value(7u)), Value(int32_t(1))) << std::hex << key;
    EXPECT_TRUE(fake->own.IsEmpty());
  }
  // Keys match by number, whatever the integer kind.
  EXPECT_EQ(props->Set(Value(uint64_t(kInPriorityKey)), Value(int64_t(9))), Value(int32_t(1)));
  EXPECT_EQ(Adapter().Incoming().Weight(), 9u);
  EXPECT_EQ(Adapter().Outgoing().Weight(), 7u);
  EXPECT_EQ(Adapter().Incoming().OwnLimit(), 7u);
  EXPECT_EQ(Adapter().Outgoing().PriorityGroup(), 7u);

  EXPECT_TRUE(props->Set(Value(FakeConnection::kOwnKey), Value("mine")).IsEmpty());
  EXPECT_EQ(fake->own, Value("mine"));
  EXPECT_EQ(props->Get(Value(FakeConnection::kOwnKey)), Value("mine"));
  EXPECT_EQ(props->GetRef(Value(FakeConnection::kOwnKey)), Value("mine"));
  int visits = 0;
  props->ForEach(0, [&](const Value&, const Value&) { ++visits; });
  EXPECT_EQ(visits, 1);
  EXPECT_EQ(props->Get(Value(kInLimitedPropertyId)), Value(0u));
  EXPECT_EQ(props->Get(Value(kOutLimitedPropertyId)), Value(0u));
  // The own keys are not readable through the adapter: they go on.
  EXPECT_TRUE(props->Get(Value(kInLimitKey)).IsEmpty());

  stream->Close();
  EXPECT_EQ(fake->closes, 1);
  EXPECT_TRUE(props->Get(Value(FakeConnection::kOwnKey)).IsEmpty());
  EXPECT_TRUE(props->GetRef(Value(FakeConnection::kOwnKey)).IsEmpty());
  EXPECT_TRUE(props->Set(Value(FakeConnection::kOwnKey), Value(1)).IsEmpty());
  EXPECT_EQ(stream->Send("kept"), "kept");
  EXPECT_EQ(stream->GetLocalAddress(), "");
}

TEST_F(ThrottledStreamAdapterTest, DemandReportsFollowPendingBytesWeightsAndTheOwnAllowance) {
  Throttle();
  GroupBucketPair first, second;
  props->Set(Value(kGroupBucketsPropertyId), Value(PointerList{&first, &second}));
  ConsumerDemand d;
  // Nothing pending: demand 1, weight 1, the priority group as level.
  EXPECT_EQ(inFake->Poll(In(), d, Now()), IConsumer::kDemandRequest);
  EXPECT_EQ(d.demand, 1u);
  EXPECT_EQ(d.weightWord, 1u | (4u << 16));
  EXPECT_EQ(d.groupA, &first.incoming);
  EXPECT_EQ(d.groupB, &second.incoming);

  struct Case {
    uint32_t weight;
    uint32_t group;
    uint32_t carry;
    uint32_t expectedDemand;
    uint32_t expectedWeightWord;
  };
  fake->pieces = {std::string(1000, 'x')};
  for (const Case& c : {Case{100, 4, 0, 1000, 100 | 4 << 16}, Case{0, 4, 0, 1000, 2 | 4 << 16},
                        Case{1, 2, 300, 700, 2 | 2 << 16}, Case{70000, 4, 1000, 1, (70000 & 0xFFFF) | 4 << 16},
                        Case{5, 4, 2000, 1, 5 | 4 << 16}}) {
    props->Set(Value(kInPriorityKey), Value(c.weight));
    props->Set(Value(kInPriorityGroupKey), Value(c.group));
    Adapter().Incoming().carry = c.carry;
    EXPECT_EQ(inFake->Poll(In(), d, Now()), IConsumer::kDemandRequest);
    EXPECT_EQ(d.demand, c.expectedDemand) << c.weight << " " << c.carry;
    EXPECT_EQ(d.weightWord, c.expectedWeightWord) << c.weight;
  }
  Adapter().Incoming().carry = 0;

  // An own limit of 1000 bytes per second caps the demand at the allowance
  // earned since the last grant, at least 10 bytes, at most one second.
  props->Set(Value(kInLimitKey), Value(1000u));
  fake->pieces = {std::string(5000, 'x')};
  inFake->GrantTo(In(), 0, Now());  // no user-visible effect: 0 bytes
  EXPECT_EQ(Adapter().Incoming().OwnAllowance(), 0xFFFFFFFFu);
  inFake->Poll(In(), d, Now() + 1);
  EXPECT_EQ(d.demand, 1000u);  // capped at one second's worth
  Adapter().Incoming().SetOwnLimit(0);
  inFake->Poll(In(), d, Now() + 2);
  EXPECT_EQ(d.demand, 5000u);
}

TEST_F(ThrottledStreamAdapterTest, OwnAllowanceRefillsByElapsedTime) {
  Throttle();
  props->Set(Value(kOutLimitKey), Value(2000u));
  user.pending = 100000;
  ConsumerDemand d;
  const uint32_t t = Now();
  outFake->Poll(Out(), d, t);
  EXPECT_EQ(d.demand, 2000u);  // the first refill fills up to the rate
  // A grant of 2000 used in full leaves nothing; 100 ms later 200 are back.
  user.onWritable = [&] { stream->Send(std::string(3000, 'y')); };
  EXPECT_EQ(outFake->GrantTo(Out(), 2000, t), kStay);
  EXPECT_EQ(Adapter().Outgoing().OwnAllowance(), 0u);
  outFake->Poll(Out(), d, t + 100);
  EXPECT_EQ(d.demand, 200u);
  // Polls without a grant in between each add the whole time since it.
  outFake->Poll(Out(), d, t + 200);
  EXPECT_EQ(d.demand, 600u);
  // One millisecond still earns 10 bytes.
  outFake->GrantTo(Out(), 0, t + 300);
  outFake->Poll(Out(), d, t + 301);
  EXPECT_EQ(d.demand, 610u);
}

TEST_F(ThrottledStreamAdapterTest, SmallGrantsAreCarriedInsteadOfReadInCrumbs) {
  Throttle();
  fake->pieces = {std::string(10000, 'x')};
  fake->RaiseReadable();
  EXPECT_TRUE(inFake->IsPolled(In()));
  EXPECT_TRUE(fake->limits.empty());
  // 300 with 10000 readable: nothing read, counted as used, stays.
  EXPECT_EQ(inFake->GrantTo(In(), 300, Now()), kStay);
  EXPECT_TRUE(fake->limits.empty());
  EXPECT_EQ(Adapter().Incoming().carry, 300u);
  EXPECT_TRUE(inFake->IsPolled(In()));
  // The second 300 reads 600 at once.
  EXPECT_EQ(inFake->GrantTo(In(), 300, Now()), kStay);
  EXPECT_EQ(user.received.size(), 600u);
  EXPECT_EQ(fake->limits, (std::vector<uint32_t>{600}));
  EXPECT_EQ(Adapter().Incoming().carry, 0u);
  ConsumerDemand d;
  inFake->Poll(In(), d, Now());
  EXPECT_EQ(d.demand, 9400u);
  // A carry comes off the next demand.
  EXPECT_EQ(inFake->GrantTo(In(), 100, Now()), kStay);
  inFake->Poll(In(), d, Now());
  EXPECT_EQ(d.demand, 9300u);
}

TEST_F(ThrottledStreamAdapterTest, AGrantReadsAtMostFiveBytesWhenNothingIsReported) {
  Throttle();
  fake->RaiseReadable();
  EXPECT_EQ(fake->BytesAvailable(), 0u);
  // A grant of 1000 with nothing reported asks for min(1000, 5) bytes.
  const uint32_t result = inFake->GrantTo(In(), 1000, Now());
  EXPECT_EQ(fake->limits, (std::vector<uint32_t>{5}));
  EXPECT_EQ(result, 1000u);  // nothing came: all returned, done waiting
  EXPECT_FALSE(inFake->IsPolled(In()));
  EXPECT_FALSE(Adapter().Incoming().IsWaiting());
}

TEST_F(ThrottledStreamAdapterTest, OutgoingDemandWaitsWhileTheSocketTakesNothing) {
  Throttle();
  ConsumerDemand d;
  user.pending = 500;
  fake->chunkSize = 0;
  EXPECT_EQ(outFake->Poll(Out(), d, Now()), IConsumer::kDemandIdle);
  user.pending = 0;
  EXPECT_EQ(outFake->Poll(Out(), d, Now()), IConsumer::kDemandRequest);
  EXPECT_EQ(d.demand, 1u);
  user.pending = 5000;
  fake->chunkSize = 3000;
  EXPECT_EQ(outFake->Poll(Out(), d, Now()), IConsumer::kDemandRequest);
  EXPECT_EQ(d.demand, 3000u);
  // Without a user nothing is pending.
  stream->SetUser(nullptr);
  EXPECT_EQ(outFake->Poll(Out(), d, Now()), IConsumer::kDemandRequest);
  EXPECT_EQ(d.demand, 1u);
}

TEST_F(ThrottledStreamAdapterTest, SendingUnderAThrottleWaitsForTheGrantAndStaysWithinIt) {
  Throttle();
  // Outside a grant the bytes come back and the consumer registers once.
  EXPECT_EQ(stream->Send("early"), "early");
  EXPECT_EQ(stream->Send("again"), "again");
  EXPECT_EQ(outFake->registrations, 1);
  EXPECT_TRUE(Adapter().Outgoing().again);
  EXPECT_EQ(fake->sent, "");
  // Inside the grant the user may send up to the grant.
  std::string out(2500, 'z');
  user.pending = uint32_t(out.size());
  user.onWritable = [&] {
    out = stream->Send(std::move(out));
    user.pending = uint32_t(out.size());
  };
  EXPECT_EQ(outFake->GrantTo(Out(), 1000, Now()), kStay);  // all used
  EXPECT_EQ(fake->sent.size(), 1000u);
  EXPECT_EQ(out.size(), 1500u);
  EXPECT_EQ(outFake->GrantTo(Out(), 1000, Now()), kStay);
  EXPECT_EQ(outFake->GrantTo(Out(), 1000, Now()), 500u);  // 500 back, done
  EXPECT_EQ(fake->sent.size(), 2500u);
  EXPECT_FALSE(outFake->IsPolled(Out()));
  EXPECT_FALSE(Adapter().Outgoing().IsWaiting());
  // RequestWritable registers; the grant brings OnWritable.
  user.log.clear();
  const int socketRequests = fake->writableRequests;  // one from taking the throttle
  stream->RequestWritable();
  EXPECT_EQ(fake->writableRequests, socketRequests);
  EXPECT_TRUE(outFake->IsPolled(Out()));
  fake->RaiseWritable();  // while waiting the socket's own signal is held
  EXPECT_TRUE(user.log.empty());
  EXPECT_EQ(outFake->GrantTo(Out(), 600, Now()), 600u);
  EXPECT_EQ(user.log, (std::vector<std::string>{"writable"}));
  // Wanting to write again during the grant keeps it registered.
  stream->RequestWritable();
  user.onWritable = [&] { stream->RequestWritable(); };
  EXPECT_EQ(outFake->GrantTo(Out(), 600, Now()), 600u | kStay);
  EXPECT_EQ(outFake->registrations, 3);
  // A throttle that does not limit lets everything go at once.
  outFake->limits = false;
  props->Set(Value(kThrottlesKey), ThrottlePair(inThrottle, outThrottle));
  EXPECT_EQ(stream->Send("free"), "");
  EXPECT_EQ(fake->sent.size(), 2504u);
}

TEST_F(ThrottledStreamAdapterTest, AShortGrantMarksTheDirectionLimitedAfterAWhile) {
  Throttle();
  fake->pieces = {std::string(100000, 'x')};
  fake->RaiseReadable();
  const uint32_t t = Now();
  // Every grant is partial and fully used.
  for (uint32_t step = 0; step <= 13; ++step) {
    EXPECT_EQ(inFake->GrantTo(In(), 1000, t + step * 100, GrantShare::Partial), kStay);
  }
  EXPECT_EQ(Adapter().Incoming().WaitingSince(), t);
  clock->AdvanceMilliseconds(1300);
  EXPECT_EQ(props->Get(Value(kInLimitedPropertyId)), Value(1u));
  EXPECT_EQ(props->Get(Value(kOutLimitedPropertyId)), Value(0u));
  // 200 ms after the last grant it no longer counts.
  clock->AdvanceMilliseconds(200);
  EXPECT_EQ(props->Get(Value(kInLimitedPropertyId)), Value(0u));
  // A full grant clears the wait.
  inFake->GrantTo(In(), 1000, Now(), GrantShare::Full);
  EXPECT_EQ(Adapter().Incoming().WaitingSince(), 0u);
  EXPECT_EQ(props->Get(Value(kInLimitedPropertyId)), Value(0u));
}

TEST_F(ThrottledStreamAdapterTest, GrantsChargeTheGroupBuckets) {
  Throttle();
  GroupBucketPair first{GroupBucket(10000), GroupBucket(10000)};
  props->Set(Value(kGroupBucketsPropertyId), Value(PointerList{&first, nullptr}));
  EXPECT_EQ(Adapter().Incoming().FirstBucket(), &first.incoming);
  EXPECT_EQ(Adapter().Incoming().SecondBucket(), nullptr);
  first.incoming.Refill(Now());
  const uint32_t tokens = first.incoming.Tokens();
  fake->pieces = {std::string(700, 'x')};
  fake->RaiseReadable();
  EXPECT_EQ(inFake->GrantTo(In(), 1000, Now()), 300u);
  EXPECT_EQ(first.incoming.Tokens(), tokens - 700);
  // Not a vector of two: no buckets.
  props->Set(Value(kGroupBucketsPropertyId), Value(PointerList{&first}));
  EXPECT_EQ(Adapter().Incoming().FirstBucket(), nullptr);
}

TEST_F(ThrottledStreamAdapterTest, ReplacingOrDroppingTheThrottlesReKicksBothDirections) {
  Throttle();
  const int socketRequests = fake->writableRequests;
  fake->pieces = {"held"};
  fake->RaiseReadable();
  stream->RequestWritable();
  EXPECT_TRUE(inFake->IsPolled(In()));
  EXPECT_TRUE(outFake->IsPolled(Out()));
  // An empty list: no throttles, the held data moves on the next turn.
  EXPECT_EQ(props->Set(Value(kThrottlesKey), Value(ValueList{})), Value(int32_t(1)));
  EXPECT_FALSE(inFake->IsPolled(In()));
  EXPECT_FALSE(outFake->IsPolled(Out()));
  EXPECT_EQ(Adapter().Incoming().Throttle(), nullptr);
  EXPECT_EQ(fake->writableRequests, socketRequests + 1);
  EXPECT_TRUE(Adapter().IsReadPending());
  EXPECT_EQ(user.received, "");
  Turn();
  EXPECT_EQ(user.received, "held");
  // Elements that are not throttles count as null; a List of objects works
  // as well as an ObjectList.
  InterfacePtr<IBufferedSocket> notAThrottle = FakeConnection::Make();
  props->Set(Value(kThrottlesKey), Value(ValueList{Value(notAThrottle), Value(outThrottle)}));
  EXPECT_EQ(Adapter().Incoming().Throttle(), nullptr);
  EXPECT_EQ(Adapter().Outgoing().Throttle(), outThrottle.Get());
  // Closing withdraws the read task and leaves the throttles.
  props->Set(Value(kThrottlesKey), Value(ValueList{}));
  EXPECT_TRUE(Adapter().IsReadPending());
  stream->Close();
  EXPECT_FALSE(Adapter().IsReadPending());
}

TEST_F(ThrottledStreamAdapterTest, ClosingInsideAGrantStopsReadingAndLeavesThePollList) {
  Throttle();
  fake->pieces = {"one", "two"};
  fake->RaiseReadable();
  user.onReceived = [&](const std::string&) { stream->Close(); };
  const uint32_t result = inFake->GrantTo(In(), 600, Now());
  EXPECT_EQ(user.received, "one");
  // Not asked to stay: the consumer has left this throttle.
  EXPECT_EQ(result & (kStay | IConsumer::kGrantPause), 0u);
  EXPECT_FALSE(inFake->IsPolled(In()));
  EXPECT_EQ(fake->closes, 1);
}

TEST_F(ThrottledStreamAdapterTest, AThrottleWhoseLastHolderClosesInsideItsGrantEndsWithTheGrant) {
  Throttle();
  inThrottle = nullptr;  // the adapter holds the incoming throttle alone
  fake->pieces = {"one", "two"};
  fake->RaiseReadable();
  user.onReceived = [&](const std::string&) { stream->Close(); };
  const uint64_t live = GetLiveObjectCount();
  inFake->GrantTo(In(), 600, Now());
  // Gone without a turn of the loop: nothing was left queued to hold it, so
  // a test or a loop that ends here leaks nothing.
  EXPECT_EQ(GetLiveObjectCount(), live - 1);
  EXPECT_EQ(user.received, "one");
}

TEST_F(ThrottledStreamAdapterTest, DroppingTheLastReferenceInsideAGrantEndsTheAdapterAfterIt) {
  Throttle();
  const uint64_t live = GetLiveObjectCount();
  fake->pieces = {std::string(4000, 'x')};
  fake->RaiseReadable();
  IConsumer* consumer = In();
  user.onReceived = [&](const std::string&) { stream = nullptr; };
  const uint32_t result = inFake->GrantTo(consumer, 1000, Now());
  EXPECT_EQ(result & (kStay | IConsumer::kGrantPause), 0u);
  EXPECT_TRUE(inFake->polled.empty());
  EXPECT_EQ(GetLiveObjectCount(), live - 1);
  EXPECT_EQ(fake->closes, 1);
  Turn();
}

TEST_F(ThrottledStreamAdapterTest, TheConnectionsEndReachesTheUserAndResetsBothConsumers) {
  Throttle();
  fake->pieces = {"x"};
  fake->RaiseReadable();
  fake->RaiseClosed(neterr::kConnectionReset);
  EXPECT_EQ(user.log, (std::vector<std::string>{"closed:10054"}));
  EXPECT_FALSE(inFake->IsPolled(In()));
  EXPECT_EQ(inFake->unregistrations, 1);
  EXPECT_EQ(stream->GetUser(), nullptr);
  EXPECT_FALSE(Adapter().IsOpen());
  EXPECT_FALSE(Adapter().IsReadPending());
  // A grant that comes late returns everything.
  EXPECT_EQ(In()->Grant(inThrottle.Get(), 800, Now(), GrantShare::Full), 800u);
}

TEST_F(ThrottledStreamAdapterTest, TheSendBufferFollowsTheMeasuredRate) {
  fake->sendBuffer = 32768;
  EXPECT_EQ(stream->Send("x"), "");
  EXPECT_EQ(fake->sendBuffer, 4096u);
  fake->sendBuffer = 1;  // marks whether it is set again
  // About 600 KiB per second over the first sample: 614400 bytes per second
  // measured, the estimate moves 85 % of the way, the level to 612.
  clock->AdvanceMilliseconds(3001);
  EXPECT_EQ(stream->Send(std::string(1849343, 'x')), "");
  EXPECT_EQ(fake->sendBuffer, 462848u);
  // The same rate again stays within a fifth of the level: no change.
  fake->sendBuffer = 1;
  clock->AdvanceMilliseconds(3001);
  stream->Send(std::string(1849344, 'x'));
  EXPECT_EQ(fake->sendBuffer, 1u);
  // A quiet sample lowers the estimate by 15 % of the gap only.
  clock->AdvanceMilliseconds(3001);
  stream->Send("y");
  EXPECT_EQ(fake->sendBuffer, 1u);
  for (int i = 0; i < 3; ++i) {
    clock->AdvanceMilliseconds(3001);
    stream->Send("y");
  }
  EXPECT_EQ(fake->sendBuffer, 327680u);
  EXPECT_EQ(fake->receiveBuffer, 0u);  // untouched until bytes come in
}

TEST(ThrottledStreamAdapterSizes, BufferSizesByLevel) {
  const std::vector<std::pair<uint32_t, uint32_t>> cases = {
      {0, 8192},      {7, 8192},      {8, 16384},     {31, 32768},    {610, 462848},
      {767, 462848},  {768, 524288},  {4095, 786432}, {4096, 1048576}, {5000, 1048576}};
  for (const auto& [level, size] : cases) {
    EXPECT_EQ(ThrottledStreamAdapter::BufferSizeForLevel(level), size) << level;
  }
}

// Real loopback TCP: the peer sends 20000 bytes and reads 12000; the test
// plays the throttle and grants 1000 bytes per tick in each direction.
TEST_F(ThrottledStreamAdapterTest, ALoopbackTransferMovesOneGrantPerTick) {
  constexpr size_t kIn = 20000;
  constexpr size_t kOut = 12000;
  constexpr uint32_t kGrant = 1000;
  constexpr int kMaxTurns = 2'000'000;
  test::PlainListener listener;
  std::string peerGot;
  std::thread peer([&] {
    test::Fd c = listener.Accept();
    test::WriteAll(c.Get(), std::string(kIn, 'i'));
    peerGot = test::ReadCount(c.Get(), kOut);
  });
  InterfacePtr<IStrmSocket> tcp;
  StreamUser tcpUser;
  FakeProducer* inTick = nullptr;
  FakeProducer* outTick = nullptr;
  InterfacePtr<IProducer> inT = FakeProducer::Make(&inTick);
  InterfacePtr<IProducer> outT = FakeProducer::Make(&outTick);
  std::string toSend(kOut, 'o');
  tcpUser.pending = uint32_t(toSend.size());
  tcpUser.onWritable = [&] {
    toSend = tcp->Send(std::move(toSend));
    tcpUser.pending = uint32_t(toSend.size());
  };
  int inGrants = 0;
  int outGrants = 0;
  size_t mostPerInGrant = 0;
  size_t mostPerOutGrant = 0;
  int turns = 0;
  // One turn of the loop; a tick whenever a consumer waits for a grant.
  std::function<void()> turn = [&] {
    auto& adapter = *static_cast<ThrottledStreamAdapter*>(tcp.Get());
    if (inTick->IsPolled(&adapter.Incoming())) {
      const size_t before = tcpUser.received.size();
      inTick->GrantTo(&adapter.Incoming(), kGrant, Now());
      mostPerInGrant = std::max(mostPerInGrant, tcpUser.received.size() - before);
      ++inGrants;
    }
    if (outTick->IsPolled(&adapter.Outgoing())) {
      const size_t before = toSend.size();
      outTick->GrantTo(&adapter.Outgoing(), kGrant, Now());
      mostPerOutGrant = std::max(mostPerOutGrant, before - toSend.size());
      ++outGrants;
    }
    if ((tcpUser.received.size() == kIn && toSend.empty()) || ++turns == kMaxTurns) {
      Quit();
      return;
    }
    std::this_thread::yield();
    Soon(turn);
  };
  TcpConnect("", listener.address, [&](InterfacePtr<IBufferedSocket> s, NetErrorCode c) {
    ASSERT_EQ(c, 0u);
    tcp = CreateThrottledStreamAdapter(s);
    CastTo<IProp>(tcp.Get())->Set(Value(kThrottlesKey), ThrottlePair(inT, outT));
    tcp->SetUser(&tcpUser);
    tcp->RequestWritable();
    Soon(turn);
  });
  RunLoop();
  ASSERT_TRUE(tcp);
  tcp->Close();
  peer.join();
  EXPECT_LT(turns, kMaxTurns);
  EXPECT_EQ(tcpUser.received, std::string(kIn, 'i'));
  EXPECT_EQ(peerGot, std::string(kOut, 'o'));
  // No grant moved more than it allowed; the transfer took about one grant
  // per kilobyte (a grant may find fewer bytes arrived yet).
  EXPECT_EQ(mostPerInGrant, kGrant);
  EXPECT_EQ(mostPerOutGrant, kGrant);
  EXPECT_GE(inGrants, int(kIn / kGrant));
  EXPECT_LE(inGrants, int(kIn / kGrant) * 3);
  EXPECT_GE(outGrants, int(kOut / kGrant));
  EXPECT_LE(outGrants, int(kOut / kGrant) * 3);
}


// Real throttles over real loopback TCP, with time moved by hand: the test
// moves the clock 50 ms and ticks whenever the direction waits for a grant.
// At no tick has more moved than the first tick's full second plus the rate
// since (and the 5 bytes a tick may offer beyond its budget), and the whole
// transfer takes as long as the rate says, give or take a few ticks.
class LimitedLoopbackTest : public ThrottledStreamAdapterTest {
 protected:
  struct Run {
    uint32_t simulatedMs = 0;
    size_t moved = 0;
    // The most bytes moved beyond what the rate allowed by then.
    int64_t mostAheadOfLimit = INT64_MIN;
  };

  Run Transfer(ThrottleDirection direction, size_t total, uint32_t rate) {
    const bool incoming = direction == ThrottleDirection::Incoming;
    test::PlainListener listener;
    std::thread peer([&] {
      test::Fd c = listener.Accept();
      if (incoming) {
        test::WriteAll(c.Get(), std::string(total, 'i'));
        char byte;
        (void)read(c.Get(), &byte, 1);  // until the adapter closes
      } else {
        peerGot = test::ReadCount(c.Get(), total);
      }
    });
    ObjectList pair = CreateThrottlePair();
    auto* throttle = static_cast<bh::Throttle*>(CastTo<IProducer>(pair[incoming ? 0 : 1].Get()));
    throttle->SetProperty(Value(bh::Throttle::kModePropertyId), Value(1u));
    throttle->SetProperty(Value(bh::Throttle::kRatePropertyId), Value(rate));
    InterfacePtr<IStrmSocket> tcp;
    StreamUser tcpUser;
    std::string toSend(incoming ? 0 : total, 'o');
    tcpUser.pending = uint32_t(toSend.size());
    tcpUser.onWritable = [&] {
      toSend = tcp->Send(std::move(toSend));
      tcpUser.pending = uint32_t(toSend.size());
    };
    auto moved = [&] { return incoming ? tcpUser.received.size() : total - toSend.size(); };
    Run run;
    int turns = 0;
    std::function<void()> turn = [&] {
      if (!throttle->GetPollList().empty()) {
        clock->AdvanceMilliseconds(50);
        throttle->Tick(Now());
        const int64_t ticks = run.simulatedMs / 50 + 1;
        const int64_t allowed = rate + int64_t(run.simulatedMs) * rate / 1000 + ticks * bh::Throttle::kMinAllowance;
        run.mostAheadOfLimit = std::max(run.mostAheadOfLimit, int64_t(moved()) - allowed);
        run.simulatedMs += 50;
      }
      if (moved() == total || ++turns == 2'000'000) {
        Quit();
        return;
      }
      std::this_thread::yield();
      Soon(turn);
    };
    TcpConnect("", listener.address, [&](InterfacePtr<IBufferedSocket> s, NetErrorCode c) {
      ASSERT_EQ(c, 0u);
      tcp = CreateThrottledStreamAdapter(s);
      CastTo<IProp>(tcp.Get())->Set(Value(kThrottlesKey), Value(pair));
      tcp->SetUser(&tcpUser);
      if (!incoming) tcp->RequestWritable();
      Soon(turn);
    });
    RunLoop();
    run.moved = moved();
    if (tcp) tcp->Close();
    peer.join();
    return run;
  }

  std::string peerGot;
};

TEST_F(LimitedLoopbackTest, ReceivingLandsOnItsLimit) {
  const Run run = Transfer(ThrottleDirection::Incoming, 60000, 20000);
  EXPECT_EQ(run.moved, 60000u);
  EXPECT_LE(run.mostAheadOfLimit, 0);
  // 40000 bytes beyond the first second's worth at 1000 per 50 ms.
  EXPECT_GE(run.simulatedMs, 2000u);
  EXPECT_LE(run.simulatedMs, 2500u);
}

TEST_F(LimitedLoopbackTest, SendingLandsOnItsLimit) {
  const Run run = Transfer(ThrottleDirection::Outgoing, 60000, 20000);
  EXPECT_EQ(run.moved, 60000u);
  EXPECT_EQ(peerGot, std::string(60000, 'o'));
  EXPECT_LE(run.mostAheadOfLimit, 0);
  EXPECT_GE(run.simulatedMs, 2000u);
  EXPECT_LE(run.simulatedMs, 2500u);
}

}  // namespace
}  // namespace bh
