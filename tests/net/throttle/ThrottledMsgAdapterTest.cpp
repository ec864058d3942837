#include "net/throttle/ThrottledMsgAdapter.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/lifetime/LiveObjectCount.h"
#include "core/meter/TrafficMeter.h"
#include "core/time/Clock.h"
#include "net/socket/UdpSocket.h"
#include "net/throttle/ConsumerProperties.h"
#include "tests/net/NetTestSupport.h"
#include "tests/net/throttle/FakeProducer.h"

namespace bh {
namespace {

using test::FakeProducer;

constexpr uint32_t kStay = IConsumer::kGrantStay;
constexpr uint32_t kPause = IConsumer::kGrantPause;

// A connected datagram socket of the test's own: it takes `room` datagrams,
// then hands them back.
class FakeMessageSocket : public ObjectImpl<ObjectImplRoot, IMessageSocket, IProp> {
 public:
  static constexpr uint32_t kOwnKey = 0x4321u;

  static InterfacePtr<IMessageSocket> Make(FakeMessageSocket** raw) {
    auto* made = new RefCounted<FakeMessageSocket>();
    *raw = made;
    return InterfacePtr<IMessageSocket>(static_cast<IMessageSocket*>(made));
  }
  void* Cast(InterfaceId id) override {
    if (id == ISocket::kId) return static_cast<ISocket*>(static_cast<IMessageSocket*>(this));
    return ObjectImpl::Cast(id);
  }
  PackedAddress GetLocalAddress() override { return "local-"; }
  PackedAddress GetRemoteAddress() override { return "remote"; }
  void SetUser(IObj* user) override { user_ = CastTo<IMessageSocketUser>(user); }
  ISocketUser* GetUser() override { return user_; }
  void Close() override {
    ++closes;
    user_ = nullptr;
  }
  std::string Send(std::string&& bytes) override {
    if (room == 0) return std::move(bytes);
    --room;
    sent.push_back(std::move(bytes));
    return {};
  }
  void RequestWritable() override { ++writableRequests; }

  Value Get(const Value& key) override { return key == kOwnKey ? own : Value(); }
  const Value& GetRef(const Value& key) override { return key == kOwnKey ? own : PropertyMap::EmptyValue(); }
  void ForEach(uint32_t, const Visitor& visitor) override {
    if (!own.IsEmpty()) visitor(Value(kOwnKey), own);
  }
  Value Set(const Value& key, Value value) override {
    if (!(key == kOwnKey)) return Value();
    own.Swap(value);
    return value;
  }
  void OnChanged(const Value&, const Value&, const Value&) override {}

  void RaiseWritable() {
    if (user_) user_->OnWritable();
  }
  std::string RaiseMessage(std::string bytes) { return user_ ? user_->OnMessage(std::move(bytes)) : "no user"; }
  void RaiseClosed(NetErrorCode code) {
    if (IMessageSocketUser* user = std::exchange(user_, nullptr)) user->OnClosed(code);
  }

  std::vector<std::string> sent;
  size_t room = size_t(-1);
  int closes = 0;
  int writableRequests = 0;
  Value own;

 protected:
  FakeMessageSocket() = default;

 private:
  IMessageSocketUser* user_ = nullptr;
};

// A user with budgeted and bulk messages waiting, and a set appetite for
// incoming bytes.
class MsgUser final : public IMsgSocketUser {
 public:
  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == ISocketUser::kId || id == IMsgSocketUser::kId ? static_cast<IMsgSocketUser*>(this)
                                                                                  : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode code) override { log.push_back("closed:" + std::to_string(code)); }
  std::string OnMessage(const PackedAddress& peer, std::string&& bytes) override {
    messages.push_back({peer, bytes});
    return "ignored";
  }
  uint32_t IncomingWanted() override { return wanted; }
  uint32_t AcceptIncoming(uint32_t bytes) override {
    offered.push_back(bytes);
    return std::min(bytes, accepts);
  }
  uint32_t PendingBudgetedBytes(uint32_t budget) override { return Fitting(budgeted, budget); }
  BudgetedMessages TakeBudgetedMessages(uint32_t budget, uint32_t byteLimit) override {
    budgets.push_back(budget);
    limits.push_back(byteLimit);
    BudgetedMessages taken;
    taken.messages = Take(budgeted, std::min(budget, byteLimit));
    for (const Datagram& d : taken.messages) taken.budgetUsed += uint32_t(d.bytes.size());
    return taken;
  }
  uint32_t PendingBulkBytes() override { return Fitting(bulk, IMsgSocket::kNoLimit); }
  DatagramList TakeBulkMessages(uint32_t byteLimit) override {
    limits.push_back(byteLimit);
    return Take(bulk, byteLimit);
  }

  std::deque<Datagram> budgeted;
  std::deque<Datagram> bulk;
  uint32_t wanted = 0;
  uint32_t accepts = 0;
  std::vector<uint32_t> offered;
  std::vector<uint32_t> budgets;
  std::vector<uint32_t> limits;
  std::vector<Datagram> messages;
  std::vector<std::string> log;

 private:
  static uint32_t Fitting(const std::deque<Datagram>& queue, uint32_t limit) {
    uint32_t total = 0;
    for (const Datagram& d : queue) {
      if (total + d.bytes.size() > limit) break;
      total += uint32_t(d.bytes.size());
    }
    return total;
  }
  static DatagramList Take(std::deque<Datagram>& queue, uint32_t limit) {
    DatagramList taken;
    uint64_t total = 0;
    while (!queue.empty() && total + queue.front().bytes.size() <= limit) {
      total += queue.front().bytes.size();
      taken.push_back(std::move(queue.front()));
      queue.pop_front();
    }
    return taken;
  }
};

std::deque<Datagram> Messages(size_t count, size_t size, const PackedAddress& peer = {}) {
  return std::deque<Datagram>(count, Datagram{peer, std::string(size, 'm')});
}

class ThrottledMsgAdapterTest : public test::NetLoopTest {
 protected:
  ThrottledMsgAdapterTest() {
    inner = FakeMessageSocket::Make(&fake);
    socket = CreateThrottledMsgAdapter(inner.Get());
    props = CastTo<IProp>(socket.Get());
    socket->SetUser(&user);
  }
  ~ThrottledMsgAdapterTest() override {
    if (socket) socket->Close();
  }
  ThrottledMsgAdapter& Adapter() { return *static_cast<ThrottledMsgAdapter*>(socket.Get()); }
  IConsumer* In() { return &Adapter().Incoming(); }
  IConsumer* Budgeted() { return &Adapter().Budgeted(); }
  IConsumer* Bulk() { return &Adapter().Bulk(); }
  uint32_t Now() { return uint32_t(MonotonicMilliseconds()); }
  void Throttle(bool inLimits = true, bool outLimits = true) {
    inThrottle = FakeProducer::Make(&inFake);
    outThrottle = FakeProducer::Make(&outFake);
    inFake->limits = inLimits;
    outFake->limits = outLimits;
    const Value pair(ObjectList{InterfacePtr<IObj>(inThrottle), InterfacePtr<IObj>(outThrottle)});
    EXPECT_EQ(props->Set(Value(kThrottlesKey), pair), Value(int32_t(1)));
  }

  FakeMessageSocket* fake = nullptr;
  InterfacePtr<IMessageSocket> inner;
  InterfacePtr<IMsgSocket> socket;
  IProp* props = nullptr;
  MsgUser user;
  FakeProducer* inFake = nullptr;
  FakeProducer* outFake = nullptr;
  InterfacePtr<IProducer> inThrottle;
  InterfacePtr<IProducer> outThrottle;
};

TEST_F(ThrottledMsgAdapterTest, PropertiesSetBothOutgoingConsumersAndPassTheRestOn) {
  EXPECT_EQ(props->Set(Value(kOutPriorityKey), Value(50u)), Value(int32_t(1)));
  EXPECT_EQ(props->Set(Value(kOutLimitKey), Value(8000u)), Value(int32_t(1)));
  EXPECT_EQ(props->Set(Value(kInPriorityGroupKey), Value(6u)), Value(int32_t(1)));
  EXPECT_EQ(Adapter().Budgeted().Weight(), 50u);
  EXPECT_EQ(Adapter().Bulk().Weight(), 50u);
  EXPECT_EQ(Adapter().Incoming().Weight(), 100u);
  EXPECT_EQ(Adapter().Bulk().OwnLimit(), 8000u);
  EXPECT_EQ(Adapter().Incoming().PriorityGroup(), 6u);
  TrafficMeter in, out;
  props->Set(Value(kTrafficMetersPropertyId), Value(PointerList{&in, nullptr, &out}));
  EXPECT_EQ(Adapter().Budgeted().Meters(), std::vector<TrafficMeter*>{&out});
  EXPECT_EQ(Adapter().Bulk().Meters(), std::vector<TrafficMeter*>{&out});
  EXPECT_EQ(Adapter().Incoming().Meters(), std::vector<TrafficMeter*>{&in});

  EXPECT_TRUE(props->Set(Value(FakeMessageSocket::kOwnKey), Value(3)).IsEmpty());
  EXPECT_EQ(props->Get(Value(FakeMessageSocket::kOwnKey)), Value(3));
  EXPECT_EQ(props->GetRef(Value(FakeMessageSocket::kOwnKey)), Value(3));
  EXPECT_EQ(props->Get(Value(kOutLimitedPropertyId)), Value(0u));
  EXPECT_EQ(socket->GetRemoteAddress(), "remote");
  EXPECT_NE(CastTo<ISocket>(socket.Get()), nullptr);

  // A socket of the other kind, or none, gives an adapter without one.
  InterfacePtr<IMsgSocket> wrong = CreateThrottledMultiPointMsgAdapter(inner.Get());
  EXPECT_FALSE(static_cast<ThrottledMsgAdapter*>(wrong.Get())->IsOpen());
  EXPECT_TRUE(CastTo<IProp>(wrong.Get())->Get(Value(FakeMessageSocket::kOwnKey)).IsEmpty());
  EXPECT_FALSE(static_cast<ThrottledMsgAdapter*>(CreateThrottledMsgAdapter(nullptr).Get())->IsOpen());
}

TEST_F(ThrottledMsgAdapterTest, DemandsCountWantsChargesAndTheBudgetedBonus) {
  Throttle();
  user.wanted = 700;
  user.bulk = Messages(3, 100);
  user.budgeted = Messages(2, 50);
  ConsumerDemand d;
  EXPECT_EQ(inFake->Poll(In(), d, Now()), IConsumer::kDemandRequest);
  EXPECT_EQ(d.demand, 700u);
  Adapter().AddIncoming(300);  // registers and charges
  inFake->Poll(In(), d, Now());
  EXPECT_EQ(d.demand, 1000u);
  EXPECT_EQ(d.weightWord, 100u | 4u << 16);
  outFake->Poll(Bulk(), d, Now());
  EXPECT_EQ(d.demand, 300u);
  EXPECT_EQ(d.weightWord, 100u | 4u << 16);
  // The budgeted consumer asks within the send budget, with weight + 1000.
  outFake->Poll(Budgeted(), d, Now());
  EXPECT_EQ(d.demand, 1u);
  EXPECT_EQ(d.weightWord, 1u | 4u << 16);
}

TEST_F(ThrottledMsgAdapterTest, ABulkGrantTakesWhatTheUserHoldsAndReturnsTheRest) {
  Throttle();
  user.bulk = Messages(4, 100);
  socket->RequestBulkSend();
  EXPECT_TRUE(outFake->IsPolled(Bulk()));
  TrafficMeter out;
  props->Set(Value(kTrafficMetersPropertyId), Value(PointerList{nullptr, &out}));
  EXPECT_EQ(outFake->GrantTo(Bulk(), 1000, Now()), 600u);
  EXPECT_EQ(user.limits, (std::vector<uint32_t>{1000}));
  EXPECT_EQ(fake->sent.size(), 4u);
  EXPECT_EQ(Adapter().Bulk().carry, 0u);
  EXPECT_FALSE(Adapter().Bulk().IsWaiting());
  EXPECT_FALSE(outFake->IsPolled(Bulk()));
  EXPECT_EQ(out.CurrentSecondBytes() + out.NextSecondBytes(), 400u);
  // More than the grant: the consumer stays and carries what the user
  // did not fill.
  user.bulk = Messages(5, 300);
  socket->RequestBulkSend();
  EXPECT_EQ(outFake->GrantTo(Bulk(), 1000, Now()), kStay);
  EXPECT_EQ(fake->sent.size(), 7u);
  EXPECT_EQ(Adapter().Bulk().carry, 100u);
  EXPECT_EQ(outFake->GrantTo(Bulk(), 500, Now()), 0u | kStay);
  EXPECT_EQ(user.limits.back(), 600u);
  EXPECT_EQ(fake->sent.size(), 9u);
  EXPECT_EQ(outFake->GrantTo(Bulk(), 500, Now()), 500u);
  EXPECT_TRUE(user.bulk.empty());
}

TEST_F(ThrottledMsgAdapterTest, AnOldIncomingChargeEatsTheGrantAndShrinks) {
  Throttle();
  Adapter().AddIncoming(5000);
  EXPECT_TRUE(inFake->IsPolled(In()));
  Adapter().AddIncoming(0);  // already waiting: charged, not registered twice
  EXPECT_EQ(inFake->registrations, 1);
  EXPECT_EQ(inFake->GrantTo(In(), 2000, Now()), kStay);
  EXPECT_EQ(Adapter().IncomingCharge(), 2490u);
  EXPECT_TRUE(user.offered.empty());
  // Once the charge is paid, the rest of a grant is offered to the user,
  // who takes some as its send budget and wants more later.
  user.wanted = 3000;
  user.accepts = 1000;
  EXPECT_EQ(inFake->GrantTo(In(), 5000, Now()), 0u | kStay);
  EXPECT_EQ(user.offered, (std::vector<uint32_t>{2510}));
  EXPECT_EQ(Adapter().SendBudget(), 1000u);
  EXPECT_EQ(Adapter().Incoming().carry, 1510u);
  // The budget starts the budgeted consumer, which the throttle limits.
  EXPECT_TRUE(outFake->IsPolled(Budgeted()));
  // Without a throttle received bytes are not charged.
  props->Set(Value(kThrottlesKey), Value(ValueList{}));
  Adapter().AddIncoming(100);
  EXPECT_EQ(Adapter().IncomingCharge(), 0u);
}

TEST_F(ThrottledMsgAdapterTest, BudgetedGrantsSpendTheBudgetAndRefundWhatIsLeft) {
  Throttle();
  user.accepts = 400;
  user.wanted = 400;
  user.budgeted = Messages(3, 150);
  socket->RequestBudgetedSend();  // the incoming consumer waits first
  EXPECT_TRUE(inFake->IsPolled(In()));
  EXPECT_FALSE(outFake->IsPolled(Budgeted()));
  EXPECT_EQ(inFake->GrantTo(In(), 1000, Now()), 600u);
  EXPECT_EQ(Adapter().SendBudget(), 400u);
  EXPECT_TRUE(outFake->IsPolled(Budgeted()));
  ConsumerDemand d;
  outFake->Poll(Budgeted(), d, Now());
  EXPECT_EQ(d.demand, 300u);
  EXPECT_EQ(d.weightWord, 1100u | 4u << 16);
  // Two messages fit the budget; the 100 unused go back to the incoming
  // throttle.
  EXPECT_EQ(outFake->GrantTo(Budgeted(), 1000, Now()), 700u);
  EXPECT_EQ(user.budgets, (std::vector<uint32_t>{400}));
  EXPECT_EQ(fake->sent.size(), 2u);
  EXPECT_EQ(inFake->refunded, 100u);
  EXPECT_EQ(Adapter().SendBudget(), 0u);
  socket->RefundIncoming(7);
  EXPECT_EQ(inFake->refunded, 107u);
}

TEST_F(ThrottledMsgAdapterTest, ABlockedSocketHandsGrantsBackWithThePauseBit) {
  Throttle();
  fake->room = 1;
  user.bulk = Messages(3, 100);
  socket->RequestBulkSend();
  EXPECT_EQ(outFake->GrantTo(Bulk(), 1000, Now()), 700u);
  EXPECT_EQ(fake->sent.size(), 1u);
  EXPECT_EQ(Adapter().QueuedMessages(), 2u);
  // While messages wait, a grant is handed back whole and pauses.
  user.bulk = Messages(1, 100);
  socket->RequestBulkSend();
  const uint32_t result = outFake->GrantTo(Bulk(), 800, Now());
  EXPECT_EQ(result, 800u | kPause);
  EXPECT_TRUE(outFake->IsPolled(Bulk()));
  EXPECT_TRUE(Adapter().Bulk().IsWaiting());
  EXPECT_EQ(user.bulk.size(), 1u);
  // Writable: the queue goes first, one message per signal.
  fake->room = 5;
  const int before = fake->writableRequests;
  fake->RaiseWritable();
  EXPECT_EQ(fake->sent.size(), 2u);
  EXPECT_EQ(fake->writableRequests, before + 1);
  fake->RaiseWritable();
  EXPECT_EQ(Adapter().QueuedMessages(), 0u);
  EXPECT_EQ(outFake->GrantTo(Bulk(), 800, Now()), 700u);
  EXPECT_EQ(fake->sent.size(), 4u);
}

TEST_F(ThrottledMsgAdapterTest, AThrottleThatDoesNotLimitSendsAtOnce) {
  Throttle(false, false);
  user.bulk = Messages(3, 100);
  socket->RequestBulkSend();
  EXPECT_TRUE(Adapter().IsBulkRequested());
  EXPECT_FALSE(outFake->IsPolled(Bulk()));
  fake->RaiseWritable();
  EXPECT_EQ(fake->sent.size(), 3u);
  EXPECT_EQ(user.limits, (std::vector<uint32_t>{IMsgSocket::kNoLimit}));
  fake->RaiseWritable();  // nothing more: the request ends
  EXPECT_FALSE(Adapter().IsBulkRequested());
  // Budgeted messages without an incoming throttle have no budget limit.
  user.budgeted = Messages(2, 10);
  socket->RequestBudgetedSend();
  fake->RaiseWritable();
  EXPECT_EQ(user.budgets, (std::vector<uint32_t>{IMsgSocket::kNoLimit}));
  EXPECT_EQ(fake->sent.size(), 5u);
  // Messages reach the user with an empty peer; its answer goes nowhere.
  EXPECT_EQ(fake->RaiseMessage("hi"), "ignored");
  ASSERT_EQ(user.messages.size(), 1u);
  EXPECT_EQ(user.messages[0].peer, "");
  EXPECT_EQ(user.messages[0].bytes, "hi");
}

TEST_F(ThrottledMsgAdapterTest, EndingLeavesTheThrottlesAndForgetsQueuedTraffic) {
  Throttle();
  fake->room = 0;
  user.bulk = Messages(2, 100);
  socket->RequestBulkSend();
  outFake->GrantTo(Bulk(), 1000, Now());
  Adapter().AddIncoming(50);
  EXPECT_EQ(Adapter().QueuedMessages(), 2u);
  fake->RaiseClosed(neterr::kConnectionReset);
  EXPECT_EQ(user.log, (std::vector<std::string>{"closed:10054"}));
  EXPECT_EQ(fake->closes, 0);
  EXPECT_EQ(Adapter().QueuedMessages(), 0u);
  EXPECT_EQ(Adapter().IncomingCharge(), 0u);
  EXPECT_TRUE(inFake->polled.empty());
  EXPECT_TRUE(outFake->polled.empty());
  EXPECT_EQ(socket->GetUser(), nullptr);
  EXPECT_EQ(Bulk()->Grant(outThrottle.Get(), 300, Now(), GrantShare::Full), 300u);

  // Dropping the last reference closes the inner socket.
  const uint64_t live = GetLiveObjectCount();
  InterfacePtr<IMessageSocket> second;
  FakeMessageSocket* secondFake = nullptr;
  second = FakeMessageSocket::Make(&secondFake);
  InterfacePtr<IMsgSocket> other = CreateThrottledMsgAdapter(second.Get());
  other = nullptr;
  EXPECT_EQ(secondFake->closes, 1);
  EXPECT_EQ(GetLiveObjectCount(), live + 1);  // the fake socket only
}

// Real UDP on loopback: a multipoint adapter sends bulk datagrams to a
// plain peer under a grant of 1000 bytes, and hands the peer's datagram to
// its user with the sender.
TEST_F(ThrottledMsgAdapterTest, AMultiPointAdapterSendsWithinItsGrantOverLoopback) {
  test::Fd peer(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(peer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const timeval patience{5, 0};  // a lost datagram fails instead of hanging
  setsockopt(peer.Get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  ASSERT_EQ(bind(peer.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(peer.Get(), reinterpret_cast<sockaddr*>(&address), &length);
  const PackedAddress peerAddress = test::Loopback4(ntohs(address.sin_port));

  UdpOpenResult<IMultiPointMessageSocket> opened = UdpOpen(test::Loopback4());
  ASSERT_EQ(opened.code, 0u);
  InterfacePtr<IMsgSocket> udp = CreateThrottledMultiPointMsgAdapter(opened.socket.Get());
  MsgUser udpUser;
  udp->SetUser(&udpUser);
  FakeProducer* bulkFake = nullptr;
  InterfacePtr<IProducer> inT = FakeProducer::Make();
  InterfacePtr<IProducer> outT = FakeProducer::Make(&bulkFake);
  CastTo<IProp>(udp.Get())->Set(Value(kThrottlesKey),
                                Value(ObjectList{InterfacePtr<IObj>(inT), InterfacePtr<IObj>(outT)}));
  udpUser.bulk = Messages(5, 300, peerAddress);
  udp->RequestBulkSend();
  auto& adapter = *static_cast<ThrottledMsgAdapter*>(udp.Get());
  ASSERT_TRUE(bulkFake->IsPolled(&adapter.Bulk()));
  EXPECT_EQ(bulkFake->GrantTo(&adapter.Bulk(), 1000, Now()), kStay);
  char buffer[2048];
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(recv(peer.Get(), buffer, sizeof buffer, 0), 300);
  }
  EXPECT_EQ(recv(peer.Get(), buffer, sizeof buffer, MSG_DONTWAIT), -1);
  EXPECT_EQ(udpUser.bulk.size(), 2u);

  const PackedAddress local = udp->GetLocalAddress();
  SocketAddressBuffer target;
  socklen_t targetLength = 0;
  sockaddr* to = ToSockaddr(local, target, &targetLength);
  ASSERT_EQ(sendto(peer.Get(), "ping", 4, 0, to, targetLength), 4);
  int turns = 0;
  std::function<void()> wait = [&] {
    if (!udpUser.messages.empty() || ++turns == 1'000'000) {
      Quit();
    } else {
      Soon(wait);
    }
  };
  Soon(wait);
  RunLoop();
  ASSERT_EQ(udpUser.messages.size(), 1u);
  EXPECT_EQ(udpUser.messages[0].peer, peerAddress);
  EXPECT_EQ(udpUser.messages[0].bytes, "ping");
  udp->Close();
}

}  // namespace
}  // namespace bh
