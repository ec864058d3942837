// The bandwidth service on the real main loop with a manual clock: the
// rules file and its reload schedule, the throttles, and the attachment of
// served requests (over loopback) to groups and per-user objects.
#include "tests/net/bandwidth/BandwidthFixture.h"

#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <optional>

#include "base/time/DateFormat.h"
#include "core/object/IMsg.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ServiceSlots.h"
#include "net/http/HttpServer.h"
#include "net/http/IHTTPServerSocket.h"
#include "net/socket/TcpListener.h"
#include "net/socket/TcpSocket.h"
#include "net/stream/ReadGateSocket.h"
#include "net/throttle/ConsumerProperties.h"
#include "net/throttle/Throttle.h"
#include "net/throttle/ThrottledStreamAdapter.h"
#include "tests/net/http/HttpServerFixture.h"

namespace bh {
namespace {

using test::Prop;

class BandwidthLimiterTest : public test::BandwidthLoopTest {
 protected:
  void TearDown() override {
    if (server_) server_->Stop();
    server_ = nullptr;
    if (limiter_) {
      IMsg* messages = CastTo<IMsg>(limiter_.Get());
      messages->Handle(Value(bwkey::kStopAll), Value());
      DestroyObject(limiter_);
    }
    limiter_ = nullptr;
  }

  BandwidthLimiter& Start(const std::string& rules) {
    world.WriteRules(rules);
    limiter_ = test::MakeLimiter();
    CastTo<IProp>(limiter_.Get())->Set(Value(bwkey::kRunning), Value::Bool(true));
    RunUntil([this] { return Limiter().ReloadCountdown() != 0; });
    return Limiter();
  }
  BandwidthLimiter& Limiter() { return *test::AsLimiter(limiter_); }
  Value Send(uint32_t message) { return CastTo<IMsg>(limiter_.Get())->Handle(Value(message), Value()); }

  std::vector<std::string> GroupNames() {
    std::vector<std::string> names;
    for (const InterfacePtr<IObj>& child : Limiter().Data()) names.push_back(Prop(child.Get(), bwkey::kName).GetString());
    return names;
  }
  IObj* Group(const std::string& name) {
    for (const InterfacePtr<IObj>& child : Limiter().Data()) {
      if (Prop(child.Get(), bwkey::kName).GetString() == name) return child.Get();
    }
    return nullptr;
  }
  Throttle& ThrottleOf(size_t which) {
    const ObjectList& pair = Prop(limiter_.Get(), bwkey::kThrottles).GetObjectList();
    return *static_cast<Throttle*>(CastTo<IProducer>(pair.at(which).Get()));
  }

  test::BandwidthWorld world;
  InterfacePtr<IObj> limiter_;
  InterfacePtr<IHTTPServerSocket> server_;
};

TEST_F(BandwidthLimiterTest, RulesSetThrottlesUserLimitsAndGroups) {
  BandwidthLimiter& limiter = Start(
      "in_limit: 1M\n"
      "out_limit: 5g\n"
      "out_user_limit: 20k\n"
      "group: members\n"
      "capture_levels: user, trusted\n"
      "in_user_limit: 100 k\n"
      "name: renamed\n"
      "purge: 1\n"
      "\n"
      "group: local\n"
      "capture_ips: 192.168.0.0/16\n");
  EXPECT_GE(limiter.ReloadCountdown(), 59u);
  EXPECT_LE(limiter.ReloadCountdown(), 67u);
  EXPECT_EQ(ThrottleOf(0).GetMode(), 1u);
  EXPECT_EQ(ThrottleOf(0).GetRate(), 1'000'000u);
  EXPECT_EQ(ThrottleOf(1).GetRate(), 705'032'704u);
  EXPECT_EQ(Prop(limiter_.Get(), bwkey::kOutUserLimit), Value("20k"));
  EXPECT_TRUE(Prop(limiter_.Get(), bwkey::kInUserLimit).IsEmpty());
  EXPECT_EQ(GroupNames(), (std::vector<std::string>{"members", "local"}));
  EXPECT_EQ(Prop(Group("members"), bwkey::kInUserLimit), Value("100 k"));
  EXPECT_TRUE(Prop(Group("members"), bwkey::kPurge).IsEmpty());
  EXPECT_NE(Prop(limiter_.Get(), bwkey::kStIn).AsPointer(), nullptr);

  // A limit of 0 or "off" turns a throttle off; an empty file keeps the
  // limits and removes every group.
  limiter.ParseBandwidthRules("in_limit: off\n");
  EXPECT_EQ(ThrottleOf(0).GetMode(), 0u);
  EXPECT_EQ(ThrottleOf(0).GetRate(), 1'000'000u);
  EXPECT_TRUE(GroupNames().empty());
  limiter.ParseBandwidthRules("");
  EXPECT_EQ(ThrottleOf(1).GetRate(), 705'032'704u);
  EXPECT_EQ(Prop(limiter_.Get(), bwkey::kOutUserLimit), Value("20k"));
}

// The windows are judged at the local time of the wall clock.
TEST_F(BandwidthLimiterTest, WindowsFollowTheLocalClock) {
  const std::string rules =
      "days: sat-sun\nout_limit: 200k\ngroup: weekend\n\n"
      "days: mon-fri\nout_limit: 900k\ngroup: weekday\n\n"
      "days: all\ntimes: 0800-1800\ngroup: daytime\n";
  clock->SetWallSeconds(uint64_t(LocalTimeFromFields(125, 9, 11, 12, 0, 0, 0, 0)));  // Saturday noon
  BandwidthLimiter& limiter = Start(rules);
  EXPECT_EQ(GroupNames(), (std::vector<std::string>{"weekend", "daytime"}));
  EXPECT_EQ(ThrottleOf(1).GetRate(), 200'000u);
  clock->SetWallSeconds(uint64_t(LocalTimeFromFields(125, 9, 13, 20, 0, 0, 0, 0)));  // Monday evening
  limiter.ParseBandwidthRules(rules);
  EXPECT_EQ(GroupNames(), (std::vector<std::string>{"weekday"}));
  EXPECT_EQ(ThrottleOf(1).GetRate(), 900'000u);
}

TEST_F(BandwidthLimiterTest, RunningMakesOneThrottlePairAtATime) {
  Start("");
  IProp* properties = CastTo<IProp>(limiter_.Get());
  const Value first = Prop(limiter_.Get(), bwkey::kThrottles);
  ASSERT_EQ(first.GetObjectList().size(), 2u);
  properties->Set(Value(bwkey::kRunning), Value(int32_t(1)));
  EXPECT_EQ(Prop(limiter_.Get(), bwkey::kThrottles), first);
  properties->Set(Value(bwkey::kRunning), Value::Bool(false));
  EXPECT_TRUE(Prop(limiter_.Get(), bwkey::kThrottles).IsEmpty());
  properties->Set(Value(bwkey::kRunning), Value::Bool(true));
  EXPECT_EQ(Prop(limiter_.Get(), bwkey::kThrottles).GetObjectList().size(), 2u);
  EXPECT_NE(Prop(limiter_.Get(), bwkey::kThrottles), first);
  EXPECT_EQ(Send(0x12345678u).Type(), ValueType::Absent);
}

TEST_F(BandwidthLimiterTest, ReloadReadsTheFileTwoTicksLaterAndStopsWhenAsked) {
  BandwidthLimiter& limiter = Start("group: a\n");
  EXPECT_EQ(GroupNames(), (std::vector<std::string>{"a"}));
  world.WriteRules("group: b\n");
  EXPECT_EQ(Send(bwkey::kReload), Value(int32_t(1)));
  EXPECT_EQ(limiter.ReloadCountdown(), 1u);
  clock->AdvanceMilliseconds(1000);
  RunUntil([&] { return limiter.ReloadCountdown() == 0; });
  EXPECT_EQ(GroupNames(), (std::vector<std::string>{"a"}));  // not at once
  clock->AdvanceMilliseconds(1000);
  RunUntil([&] { return limiter.ReloadCountdown() != 0; });
  EXPECT_EQ(GroupNames(), (std::vector<std::string>{"b"}));

  // After stop_all no tick runs and nothing is read again.
  EXPECT_EQ(Send(bwkey::kStopAll), Value(int32_t(0)));
  EXPECT_FALSE(limiter.HasPendingOperation());
  world.WriteRules("group: c\n");
  Send(bwkey::kReload);
  for (int i = 0; i < 3; ++i) {
    clock->AdvanceMilliseconds(1000);
    RunPasses(5);
  }
  EXPECT_EQ(limiter.ReloadCountdown(), 1u);
  EXPECT_EQ(GroupNames(), (std::vector<std::string>{"b"}));
}

TEST_F(BandwidthLimiterTest, QuittingEndsTheReloadTimer) {
  BandwidthLimiter& limiter = Start("");
  EXPECT_TRUE(limiter.HasPendingOperation());
  world.SetStatus(Application::kStateQuitting);
  clock->AdvanceMilliseconds(1000);
  RunUntil([&] { return !limiter.HasPendingOperation(); });
  const uint32_t countdown = limiter.ReloadCountdown();
  clock->AdvanceMilliseconds(5000);
  RunPasses(5);
  EXPECT_EQ(limiter.ReloadCountdown(), countdown);
}

TEST_F(BandwidthLimiterTest, StartAndStopAsTheProcessService) {
  world.WriteRules("group: a\n");
  InterfacePtr<IObj> service = StartBandwidthService();
  ASSERT_TRUE(service);
  EXPECT_TRUE(SameObject(GetBandwidthService().Get(), service.Get()));
  EXPECT_TRUE(Prop(service.Get(), bwkey::kRunning).IsTrue());
  BandwidthLimiter& limiter = *test::AsLimiter(service);
  RunUntil([&] { return limiter.ReloadCountdown() != 0; });
  EXPECT_EQ(limiter.Data().size(), 1u);
  StopBandwidthService();
  EXPECT_FALSE(GetBandwidthService());
  EXPECT_FALSE(limiter.HasPendingOperation());
  DestroyObject(service);
}

// ---- attaching served requests ----

// Answers every request with `body` after handing it to the limiter with
// the visitor `visitorFor` makes. The connections pass through the read
// gate and the throttled adapter, as a site listener's do.
class AttachingReceiver : public ObjectImpl<ObjectImplRoot, IHTTPServerSocketUser> {
 public:
  using VisitorFor = std::function<InterfacePtr<IBandwidthVisitor>(const HttpRequestHead&)>;
  AttachingReceiver(BandwidthLimiter& limiter, VisitorFor visitorFor, std::string body)
      : limiter_(limiter), visitorFor_(std::move(visitorFor)), body_(std::move(body)) {}
  void* Cast(InterfaceId id) override {
    return id == ISocketUser::kId ? static_cast<ISocketUser*>(this) : ObjectImpl::Cast(id);
  }
  void OnClosed(NetErrorCode) override {}
  void HandleRequest(HttpRequestHead&& head, InterfacePtr<IHTTPRequestSocket> connection) override {
    connections.push_back(connection);
    // As the web front does: the attach message with the visitor and the
    // request.
    const Value answer = CastTo<IMsg>(static_cast<IProp*>(&limiter_))
                             ->Handle(Value(bwkey::kAttach), Value(ValueList{Value(visitorFor_(head)), Value(connection)}));
    EXPECT_TRUE(answer.IsEmpty());
    if (hold) return;
    HttpReplyHead reply;
    reply.contentLength = int64_t(body_.size());
    reply.compression = ReplyCompression::Forbidden;
    connection->SendReply(reply, body_);
    connection->FinishReply();
  }
  std::vector<InterfacePtr<IHTTPRequestSocket>> connections;
  bool hold = false;

 private:
  BandwidthLimiter& limiter_;
  VisitorFor visitorFor_;
  std::string body_;
};

class AttachTest : public BandwidthLimiterTest {
 protected:
  AttachingReceiver& Serve(AttachingReceiver::VisitorFor visitorFor, std::string body = "ok") {
    ListenResult listening = TcpListen(test::Loopback4());
    EXPECT_EQ(listening.code, 0u);
    address_ = listening.listener->GetLocalAddress();
    server_ = CreateHttpServer(listening.listener, [this](InterfacePtr<ISocket> socket, HttpWrapCompletion done) {
      InterfacePtr<IStrmSocket> adapter =
          CreateThrottledStreamAdapter(ReadGateSocket::Create(InterfacePtr<IBufferedSocket>(socket)));
      CastTo<IProp>(adapter.Get())->Set(Value(kThrottlesKey), Prop(limiter_.Get(), bwkey::kThrottles));
      adapters.push_back(static_cast<ThrottledStreamAdapter*>(CastTo<IStrmSocket>(adapter.Get())));
      held.push_back(adapter);
      handles.push_back(static_cast<TcpSocket*>(CastTo<IBufferedSocket>(socket.Get()))->Handle());
      done(0, adapter);
      return HttpWrapCancel([] {});
    });
    auto* receiver = new RefCounted<AttachingReceiver>(Limiter(), std::move(visitorFor), std::move(body));
    receiver_ = InterfacePtr<IHTTPServerSocketUser>(receiver);
    server_->SetUser(CastTo<IObj>(receiver_.Get()));
    return *receiver;
  }
  // Sends raw requests from a client thread while the loop serves them.
  void Client(const std::function<void()>& work) {
    std::thread thread([&] {
      work();
      OnLoop([this] { Quit(); });
    });
    RunLoop();
    thread.join();
  }
  std::string Get(test::Fd& fd, const std::string& path, bool close = false) {
    test::WriteAll(fd.Get(), "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n");
    return test::ReadUntil(fd.Get(), [](const std::string& got) { return got.size() >= 2 && got.substr(got.size() - 2) == "ok"; });
  }

  // Held, so that they can be looked at after their connections end.
  std::vector<ThrottledStreamAdapter*> adapters;
  std::vector<InterfacePtr<IStrmSocket>> held;
  std::vector<int> handles;
  InterfacePtr<IHTTPServerSocketUser> receiver_;
  PackedAddress address_;
};

TEST_F(AttachTest, GuestsShareTheirSessionsObjectAndFirstCapturingGroupWins) {
  Start(
      "out_limit: 1g\n"
      "in_user_limit: 3k\n"
      "group: files\n"
      "capture_paths: /files\n"
      "out_user_limit: 7k\n"
      "\n"
      "group: everyone\n"
      "out_limit: 50k\n");
  InterfacePtr<IObj> users = world.MakeUsersList();
  AttachingReceiver& receiver =
      Serve([&](const HttpRequestHead& head) { return test::MakeVisitor({"", 20, "s1", "site.test", head.path, users}); });
  receiver.hold = true;
  // Kept open until the end: closing would detach them.
  std::optional<test::Fd> a, b;
  Client([&] {
    b.emplace(test::ConnectBlocking(address_));
    test::WriteAll(b->Get(), "GET /other HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(WaitOnLoop([&] { return receiver.connections.size() == 1; }));
    a.emplace(test::ConnectBlocking(address_));
    test::WriteAll(a->Get(), "GET /files/a HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(WaitOnLoop([&] { return receiver.connections.size() == 2; }));
  });
  ASSERT_EQ(Limiter().ConnectionCount(), 2u);
  IChildList* list = CastTo<IChildList>(users.Get());
  ASSERT_EQ(list->Count(), 1);
  IObj* user = list->GetChild(0);
  EXPECT_EQ(Prop(user, bwkey::kSid), Value("s1"));
  EXPECT_EQ(Prop(user, bwkey::kConnectionCount), Value(int64_t(2)));
  EXPECT_EQ(Prop(user, bwkey::kSiteName), Value("site.test"));
  EXPECT_EQ(Prop(user, bwkey::kAddressKey), Value(ParseAddress("127.0.0.1", 0)));

  // Which connection went where, as the adapters were told.
  ThrottledStreamAdapter* filesAdapter = nullptr;
  for (ThrottledStreamAdapter* adapter : adapters) {
    if (adapter->Outgoing().Meters().size() == 3 &&
        adapter->Outgoing().Meters()[1] == Prop(Group("files"), bwkey::kStOut).AsPointer()) {
      filesAdapter = adapter;
    }
  }
  ASSERT_NE(filesAdapter, nullptr);
  const std::vector<TrafficMeter*> outMeters = filesAdapter->Outgoing().Meters();
  EXPECT_EQ(outMeters[0], &Limiter().OutMeter());
  EXPECT_EQ(outMeters[2], Prop(user, bwkey::kStOut).AsPointer());
  EXPECT_EQ(filesAdapter->Incoming().Meters().size(), 3u);
  // The request that brought the connection was counted for the group and
  // the user too.
  auto* groupIn = static_cast<TrafficMeter*>(Prop(Group("files"), bwkey::kStIn).AsPointer());
  EXPECT_GT(groupIn->CurrentSecondBytes() + groupIn->NextSecondBytes(), 30u);
  // The last attachment set the user's limits from its group.
  EXPECT_EQ(Prop(user, bwkey::kOutLimit), Value("7k"));
  EXPECT_TRUE(Prop(user, bwkey::kInLimit).IsEmpty());

  // A reload that drops "files" moves its connection to "everyone", and
  // gives the user that group's (absent) user limits.
  Limiter().ParseBandwidthRules("out_limit: 1g\ngroup: everyone\nout_limit: 50k\n");
  Limiter().ReattachConnections();
  EXPECT_EQ(Limiter().ConnectionCount(), 2u);
  EXPECT_EQ(Prop(user, bwkey::kConnectionCount), Value(int64_t(2)));
  EXPECT_EQ(filesAdapter->Outgoing().Meters()[1], Prop(Group("everyone"), bwkey::kStOut).AsPointer());
  EXPECT_TRUE(Prop(user, bwkey::kOutLimit).IsEmpty());
  // Re-attaching counts no request again.
  auto* everyoneIn = static_cast<TrafficMeter*>(Prop(Group("everyone"), bwkey::kStIn).AsPointer());
  const uint64_t counted = everyoneIn->CurrentSecondBytes() + everyoneIn->NextSecondBytes();
  Limiter().ReattachConnections();
  EXPECT_EQ(everyoneIn->CurrentSecondBytes() + everyoneIn->NextSecondBytes(), counted);

  // Ending the exchanges detaches them: server meters only, no buckets,
  // and the count goes back to 0, never below.
  for (const InterfacePtr<IHTTPRequestSocket>& connection : receiver.connections) connection->Abort();
  EXPECT_EQ(Limiter().ConnectionCount(), 0u);
  EXPECT_EQ(Prop(user, bwkey::kConnectionCount), Value(int64_t(0)));
  for (ThrottledStreamAdapter* adapter : adapters) {
    if (!adapter->IsOpen()) continue;
    EXPECT_EQ(adapter->Outgoing().Meters(), std::vector<TrafficMeter*>{&Limiter().OutMeter()});
  }
}

// The transfers service hears of each new connection once, and of its end
// once, however often the rules move it.
class TestTransfers : public ObjectImpl<ObjectImplRoot, IMsg> {
 public:
  Value Handle(const Value& message, const Value&) override {
    if (message != Value(bwkey::kTrack)) return Value(ValueType::Absent);
    ++tracked;
    return Value(ValueFunction([this](Value) {
      ++ended;
      return Value();
    }));
  }
  int tracked = 0;
  int ended = 0;
};

TEST_F(AttachTest, TransfersAreTrackedOnceAndEndOnce) {
  Start("group: a\n");
  InterfacePtr<IMsg> transfers(new RefCounted<TestTransfers>());
  auto& counts = static_cast<TestTransfers&>(*transfers.Get());
  SetTransfersService(transfers.Get());
  AttachingReceiver& receiver = Serve([&](const HttpRequestHead&) { return test::MakeVisitor({}); });
  receiver.hold = true;
  std::optional<test::Fd> fd;
  Client([&] {
    fd.emplace(test::ConnectBlocking(address_));
    test::WriteAll(fd->Get(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(WaitOnLoop([&] { return receiver.connections.size() == 1; }));
  });
  EXPECT_EQ(counts.tracked, 1);
  Limiter().ParseBandwidthRules("group: b\n");
  Limiter().ReattachConnections();
  Limiter().ReattachConnections();
  EXPECT_EQ(counts.tracked, 1);
  EXPECT_EQ(counts.ended, 0);
  receiver.connections[0]->Abort();
  EXPECT_EQ(counts.ended, 1);
  SetTransfersService(nullptr);
}

// What a stream was given points into the service and its groups: when
// the service goes, its streams keep no pointer into it.
TEST_F(AttachTest, DestroyingTheServiceDetachesItsStreams) {
  Start("out_limit: 1g\ngroup: a\nout_limit: 10k\n");
  InterfacePtr<IObj> users = world.MakeUsersList();
  AttachingReceiver& receiver = Serve([&](const HttpRequestHead&) { return test::MakeVisitor({"", 20, "s", "x", "/", users}); });
  receiver.hold = true;
  std::optional<test::Fd> fd;
  Client([&] {
    fd.emplace(test::ConnectBlocking(address_));
    test::WriteAll(fd->Get(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(WaitOnLoop([&] { return receiver.connections.size() == 1; }));
  });
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0]->Outgoing().Meters().size(), 3u);
  IObj* user = CastTo<IChildList>(users.Get())->GetChild(0);
  DestroyObject(limiter_);
  // Its reload timer, which holds it, goes with it.
  EXPECT_FALSE(Limiter().HasPendingOperation());
  limiter_ = nullptr;
  EXPECT_TRUE(adapters[0]->Outgoing().Meters().empty());
  EXPECT_TRUE(adapters[0]->Incoming().Meters().empty());
  EXPECT_EQ(Prop(user, bwkey::kConnectionCount), Value(int64_t(0)));
  // The connection goes on and ends without the service.
  receiver.connections[0]->Abort();
}

// A per-user object that keeps no meters: its entries are left out of the
// stream's list, so nothing after them is taken for the other direction.
TEST_F(AttachTest, AUserWithoutMetersLeavesTheDirectionsApart) {
  Start("group: a\n");
  InterfacePtr<IObj> users = world.MakeUsersList();
  PropertyMap ann;
  ann.Set(Value(bwkey::kType), Value(kPropertyObjectType));
  ann.Set(Value(bwkey::kName), Value("ann"));
  InterfacePtr<IObj> plain =
      CreateObject(*ServiceRegistry::GetFactory(service::kRoot), std::move(ann), ConstructionStack{users});
  ASSERT_EQ(CastTo<IChildList>(users.Get())->Count(), 1);
  AttachingReceiver& receiver =
      Serve([&](const HttpRequestHead&) { return test::MakeVisitor({"ann", 40, "s", "x", "/", users}); });
  receiver.hold = true;
  std::optional<test::Fd> fd;
  Client([&] {
    fd.emplace(test::ConnectBlocking(address_));
    test::WriteAll(fd->Get(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(WaitOnLoop([&] { return receiver.connections.size() == 1; }));
  });
  auto* groupIn = static_cast<TrafficMeter*>(Prop(Group("a"), bwkey::kStIn).AsPointer());
  auto* groupOut = static_cast<TrafficMeter*>(Prop(Group("a"), bwkey::kStOut).AsPointer());
  EXPECT_EQ(adapters.at(0)->Incoming().Meters(), (std::vector<TrafficMeter*>{&Limiter().InMeter(), groupIn}));
  EXPECT_EQ(adapters.at(0)->Outgoing().Meters(), (std::vector<TrafficMeter*>{&Limiter().OutMeter(), groupOut}));
  EXPECT_EQ(Prop(plain.Get(), bwkey::kConnectionCount), Value(int64_t(1)));
  receiver.connections[0]->Abort();
}

TEST_F(AttachTest, UsersByNameGuestsByAddressAndNoUsersList) {
  Start("group: admins\ncapture_levels: admin\nmatch_sites: site.test\nexclude_users: eve\n");
  InterfacePtr<IObj> users = world.MakeUsersList();
  std::vector<test::VisitorFacts> next = {
      {"ann", 90, "s1", "site.test", "/", users},  // into admins
      {"eve", 90, "s2", "site.test", "/", users},  // excluded
      {"", 20, "s3", "site.test", "/", users},     // a guest, by session
      {"", 20, "s4", "site.test", "/", users},     // same address: the same object
      {"ann", 90, "s5", "other", "/", users},      // the match fails
      {"zed", 90, "s6", "site.test", "/", nullptr},  // no users list
  };
  size_t served = 0;
  Serve([&](const HttpRequestHead&) { return test::MakeVisitor(next[served++]); });
  Client([&] {
    test::Fd fd = test::ConnectBlocking(address_);
    for (size_t i = 0; i < next.size(); ++i) Get(fd, "/", i + 1 == next.size());
  });
  ASSERT_EQ(served, next.size());
  IChildList* list = CastTo<IChildList>(users.Get());
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(Prop(list->GetChild(0), bwkey::kName), Value("ann"));
  EXPECT_EQ(Prop(list->GetChild(1), bwkey::kName), Value("eve"));
  EXPECT_EQ(Prop(list->GetChild(2), bwkey::kSid), Value("s3"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Prop(list->GetChild(i), bwkey::kConnectionCount), Value(int64_t(0)));
  // Only ann's first request was in the group.
  auto* groupIn = static_cast<TrafficMeter*>(Prop(Group("admins"), bwkey::kStIn).AsPointer());
  EXPECT_GT(groupIn->CurrentSecondBytes() + groupIn->NextSecondBytes(), 0u);
  EXPECT_EQ(Limiter().ConnectionCount(), 0u);
}

}  // namespace
}  // namespace bh

namespace bh {
namespace {

// A curl download under a group's rule, on simulated time: whenever the
// connection waits for its throttle (and the system holds none of its
// output), the clock moves 50 ms and the limiter's throttles tick; the
// group's meter gives the bytes of each step. Then the counters go to
// their files with the service and come back with a new one.
class LimitedDownloadTest : public AttachTest {
 protected:
  static constexpr uint32_t kTickMs = 50;

  // Whether the system still holds bytes the server sent: while it does,
  // the connection waits for its socket, not its throttle, and simulated
  // time must not run ahead of real time.
  bool SystemHoldsOutput() const {
    for (int handle : handles) {
      tcp_info info{};
      socklen_t size = sizeof info;
      if (getsockopt(handle, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) continue;
      int queued = 0;
      if (info.tcpi_state != TCP_CLOSE && ioctl(handle, SIOCOUTQ, &queued) == 0 && queued > 0) return true;
    }
    return false;
  }
};

TEST_F(LimitedDownloadTest, CurlDownloadKeepsItsGroupsRateAndItsCountersPersist) {
  if (!test::HaveCurl()) GTEST_SKIP() << "curl is not installed";
  constexpr uint32_t kRate = 100'000;
  Start(
      "out_limit: 1g\n"
      "group: downloads\n"
      "capture_paths: /big\n"
      "out_limit: 100k\n");
  std::string body;
  for (uint32_t i = 0; body.size() < 1'000'000; ++i) body += std::to_string(i * 2654435761u) + (i % 9 ? " " : "\n");
  body.resize(1'000'000);
  InterfacePtr<IObj> users = world.MakeUsersList();
  AttachingReceiver& receiver = Serve(
      [&](const HttpRequestHead& head) { return test::MakeVisitor({"", 20, "s", "site.test", head.path, users}); }, body);
  auto* meter = static_cast<TrafficMeter*>(Prop(Group("downloads"), bwkey::kStOut).AsPointer());
  ASSERT_NE(meter, nullptr);

  test::ProgramRun curl;
  std::atomic<bool> done{false};
  std::vector<uint64_t> history;  // bytes moved after each step
  uint64_t moved = 0, seen = 0;
  int drained = 0;
  uint32_t lastMovingStep = 0;
  const auto limit = std::chrono::steady_clock::now() + test::kPatience;
  std::function<void()> turn = [&] {
    moved += meter->CurrentSecondBytes() + meter->NextSecondBytes() - seen;
    seen = meter->CurrentSecondBytes() + meter->NextSecondBytes();
    if (done) {
      Quit();
      return;
    }
    if (std::chrono::steady_clock::now() > limit) {
      ADD_FAILURE() << "curl never finished";
      Quit();
      return;
    }
    const bool waiting = !ThrottleOf(1).GetPollList().empty() || !ThrottleOf(0).GetPollList().empty();
    drained = SystemHoldsOutput() ? 0 : drained + 1;
    if (waiting && !receiver.connections.empty() && drained > 3) {
      clock->AdvanceMilliseconds(kTickMs);
      const uint32_t now = uint32_t(MonotonicMilliseconds());
      meter->Advance(now);
      seen = meter->CurrentSecondBytes() + meter->NextSecondBytes();
      ThrottleOf(0).Tick(now);
      ThrottleOf(1).Tick(now);
      moved += meter->CurrentSecondBytes() + meter->NextSecondBytes() - seen;
      seen = meter->CurrentSecondBytes() + meter->NextSecondBytes();
      if (history.empty() || moved > history.back()) lastMovingStep = uint32_t(history.size());
      history.push_back(moved);
    } else {
      std::this_thread::yield();
    }
    Soon(turn);
  };
  std::thread client([&] {
    curl = test::RunProgram(test::Curl({"http://" + FormatEndpoint(address_) + "/big"}));
    done = true;
  });
  Soon(turn);
  RunLoop();
  client.join();
  ASSERT_EQ(curl.exitCode, 0) << curl.err;
  ASSERT_TRUE(curl.out == body) << curl.out.size();
  ASSERT_GE(moved, body.size());

  // From four seconds on (the adapter sizes its buffers to the measured
  // rate within three) to the last byte, each second of simulated time
  // moves the group's rate, within a tenth.
  constexpr size_t kSettled = 4000 / kTickMs;
  ASSERT_GT(lastMovingStep, kSettled + 40);
  const double steady = double(history[lastMovingStep] - history[kSettled]) * 1000.0 /
                        double((lastMovingStep - kSettled) * kTickMs);
  EXPECT_GE(steady, kRate * 0.9);
  EXPECT_LE(steady, kRate * 1.1);
  // And never ahead of the limit: one second's worth at the start, then
  // the rate (with the few bytes every offer may carry).
  for (size_t i = 0; i < history.size(); ++i) {
    EXPECT_LE(history[i], kRate + (i + 1) * kTickMs * kRate / 1000 + (i + 1) * 2 * Throttle::kMinAllowance) << i;
  }

  // The counters go to their files with the service...
  clock->AdvanceMilliseconds(3000);
  DestroyObject(limiter_);
  limiter_ = nullptr;
  ASSERT_TRUE(world.folder.Exists(world.StatisticsFile("bandwidth_group_downloads")));
  ASSERT_TRUE(world.folder.Exists(world.StatisticsFile("bandwidth_server")));
  // ...and come back with the next one.
  Start("group: downloads\n");
  auto* restored = static_cast<TrafficMeter*>(Prop(Group("downloads"), bwkey::kStOut).AsPointer());
  uint64_t total = 0;
  for (uint32_t point : restored->Series()[0].Points()) total += point;
  EXPECT_EQ(total, moved);
  uint64_t serverTotal = 0;
  for (uint32_t point : Limiter().OutMeter().Series()[0].Points()) serverTotal += point;
  EXPECT_GE(serverTotal, moved);
}

}  // namespace
}  // namespace bh
