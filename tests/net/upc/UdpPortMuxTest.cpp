#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/lifetime/RefCounted.h"
#include "core/object/PropertyMap.h"
#include "net/upc/UdpPortMux.h"
#include "net/upc/UdpPortViews.h"

namespace bh {
namespace {

// A datagram socket that records what is sent and can refuse sends; its
// properties are a plain map by integer key.
class FakeDatagramSocket : public ObjectImpl<ObjectImplRoot, IMultiPointMessageSocket, IProp> {
 public:
  PackedAddress GetLocalAddress() override { return std::string("\x7f\x00\x00\x01\x10\x00", 6); }
  PackedAddress GetRemoteAddress() override { return {}; }
  void SetUser(IObj* u) override { user = u ? CastTo<IMultiPointMessageSocketUser>(u) : nullptr; }
  ISocketUser* GetUser() override { return user; }
  void Close() override { ++closes; }
  std::string SendTo(const PackedAddress& to, std::string&& bytes) override {
    if (blocked) return std::move(bytes);
    sent.push_back(to + ":" + bytes);
    return {};
  }
  void RequestWritable() override { ++writableRequests; }
  Value Get(const Value& key) override { return GetRef(key); }
  const Value& GetRef(const Value& key) override {
    auto it = props.find(key.ToInt64Or(-1));
    return it == props.end() ? PropertyMap::EmptyValue() : it->second;
  }
  void ForEach(uint32_t, const Visitor& visitor) override {
    for (const auto& [key, value] : props) visitor(Value(key), value);
  }
  Value Set(const Value& key, Value value) override {
    props[key.ToInt64Or(-1)].Swap(value);
    return value;
  }
  void OnChanged(const Value&, const Value&, const Value&) override {}

  std::map<int64_t, Value> props;
  IMultiPointMessageSocketUser* user = nullptr;
  std::vector<std::string> sent;
  bool blocked = false;
  int closes = 0;
  int writableRequests = 0;
};

struct RecordingClient : IUdpPortClient {
  RecordingClient(std::string n, std::vector<std::string>& l, bool take) : name(std::move(n)), log(l), consume(take) {}
  void OnError(NetErrorCode code) override { log.push_back(name + ":error:" + std::to_string(code)); }
  void OnWritable() override {
    log.push_back(name + ":writable");
    if (onWritable) onWritable();
  }
  std::string OnDatagram(const PackedAddress&, std::string&& data) override {
    log.push_back(name + ":datagram");
    return consume ? std::string() : std::move(data);
  }
  std::string name;
  std::vector<std::string>& log;
  bool consume;
  std::function<void()> onWritable;
};

class UdpPortMuxTest : public ::testing::Test {
 protected:
  UdpPortMuxTest() {
    socket = new RefCounted<FakeDatagramSocket>();
    mux = CreateUdpPortMux(InterfacePtr<IMultiPointMessageSocket>(socket));
  }
  ~UdpPortMuxTest() override {
    mux->Close();
  }
  FakeDatagramSocket* socket;
  InterfacePtr<UdpPortMux> mux;
  std::vector<std::string> log;
  const PackedAddress peer = std::string("\x7f\x00\x00\x02\x20\x00", 6);
  const PackedAddress other = std::string("\x7f\x00\x00\x03\x20\x00", 6);
};

TEST_F(UdpPortMuxTest, DatagramsGoPeersFirstThenByPriorityNewestFirst) {
  RecordingClient a("a100", log, false), b("b50", log, false), c("c100", log, false), p("peer", log, false);
  mux->AddClient(&a, 100);
  mux->AddClient(&b, 50);
  mux->AddClient(&c, 100);
  mux->AddPeerClient(&p, peer, 100);
  log.clear();
  EXPECT_EQ(socket->user->OnMessage(peer, "x"), "x");  // nobody consumed it
  EXPECT_EQ(log, (std::vector<std::string>{"peer:datagram", "b50:datagram", "c100:datagram", "a100:datagram"}));
  log.clear();
  EXPECT_EQ(socket->user->OnMessage(other, "x"), "x");
  EXPECT_EQ(log.size(), 3u);  // the peer client never sees another sender
  p.consume = true;
  log.clear();
  EXPECT_EQ(socket->user->OnMessage(peer, "x"), "");
  EXPECT_EQ(log, (std::vector<std::string>{"peer:datagram"}));
  EXPECT_EQ(mux->ClientCount(), 4u);
  mux->RemoveClient(&p);
  EXPECT_EQ(mux->ClientCount(), 3u);
  for (auto* client : {&a, &b, &c}) mux->RemoveClient(client);
}

TEST_F(UdpPortMuxTest, SendsTakeTurnsBehindTheWritableQueue) {
  RecordingClient a("a", log, true), b("b", log, true);
  mux->AddClient(&a, 1);  // queued for a first turn
  mux->AddClient(&b, 2);
  // b is not at the head: its data comes back and it is queued once.
  EXPECT_EQ(mux->SendTo(&b, peer, "b1"), "b1");
  EXPECT_EQ(mux->SendTo(&b, peer, "b1"), "b1");
  a.onWritable = [&] { EXPECT_EQ(mux->SendTo(&a, peer, "a1"), ""); };
  b.onWritable = [&] { EXPECT_EQ(mux->SendTo(&b, peer, "b1"), ""); };
  log.clear();
  socket->user->OnWritable();
  EXPECT_EQ(log, (std::vector<std::string>{"a:writable", "b:writable"}));
  EXPECT_EQ(socket->sent.size(), 2u);
  // A client that sends nothing on its turn leaves the queue; a blocked
  // socket stops the walk with the refused client still at the head.
  mux->RequestWritable(&a);
  mux->RequestWritable(&b);
  a.onWritable = nullptr;
  b.onWritable = [&] { (void)mux->SendTo(&b, peer, "b2"); };
  socket->blocked = true;
  log.clear();
  socket->user->OnWritable();
  EXPECT_EQ(log, (std::vector<std::string>{"a:writable", "b:writable"}));
  log.clear();
  socket->user->OnWritable();
  EXPECT_EQ(log, (std::vector<std::string>{"b:writable"}));
  socket->blocked = false;
  mux->RemoveClient(&a);
  mux->RemoveClient(&b);
}

TEST_F(UdpPortMuxTest, CloseAndSocketErrorTellEveryClientOnce) {
  RecordingClient a("a", log, true), p("p", log, true);
  mux->AddClient(&a, 1);
  mux->AddPeerClient(&p, peer, 1);
  log.clear();
  mux->Close();
  mux->Close();
  EXPECT_EQ(log, (std::vector<std::string>{"a:error:10052", "p:error:10052"}));
  EXPECT_EQ(mux->ClientCount(), 0u);
}

TEST(UdpPortViewsTest, ViewsLookLikeSocketsAndDetachOnError) {
  auto* socket = new RefCounted<FakeDatagramSocket>();
  InterfacePtr<IMultiPointMessageSocket> held(socket);
  auto mux = CreateUdpPortMux(held);
  const PackedAddress key = std::string("\x7f\x00\x00\x02\x20\x00", 6);
  auto peerView = CreateUdpPeerView(mux, key, 100);
  auto portView = CreateUdpPortView(mux, 100);
  EXPECT_EQ(peerView->GetRemoteAddress(), key);
  EXPECT_EQ(portView->GetRemoteAddress(), "");
  // The peer view sends to its key (once it has its turn).
  std::string rest = peerView->Send("hello");
  if (!rest.empty()) {
    socket->user->OnWritable();
    rest = peerView->Send("hello");
  }
  EXPECT_EQ(rest, "");
  ASSERT_FALSE(socket->sent.empty());
  EXPECT_EQ(socket->sent.back(), key + ":hello");
  // A socket error reaches both views' users; then they are detached.
  std::vector<NetErrorCode> codes;
  struct User final : IMessageSocketUser {
    explicit User(std::vector<NetErrorCode>& c) : codes(c) {}
    void* Cast(InterfaceId id) override {
      return id == IObj::kId || id == ISocketUser::kId || id == IMessageSocketUser::kId ? this : nullptr;
    }
    void AddRef() override {}
    void Release() override {}
    void OnClosed(NetErrorCode code) override { codes.push_back(code); }
    std::string OnMessage(std::string&& b) override { return std::move(b); }
    void OnWritable() override {}
    std::vector<NetErrorCode>& codes;
  } user(codes);
  peerView->SetUser(&user);
  socket->user->OnClosed(10054);
  EXPECT_EQ(codes, (std::vector<NetErrorCode>{10054}));
  EXPECT_EQ(peerView->GetLocalAddress(), "");
  EXPECT_EQ(mux->ClientCount(), 0u);
}

TEST(UdpPortViewsTest, PropertiesPassThroughToTheSocketUntilDetached) {
  auto* socket = new RefCounted<FakeDatagramSocket>();
  auto mux = CreateUdpPortMux(InterfacePtr<IMultiPointMessageSocket>(socket));
  auto peerView = CreateUdpPeerView(mux, std::string("\x7f\x00\x00\x02\x20\x00", 6), 100);
  auto portView = CreateUdpPortView(mux, 100);
  auto* peerProps = CastTo<IProp>(peerView.Get());
  auto* portProps = CastTo<IProp>(portView.Get());
  ASSERT_TRUE(peerProps && portProps);
  // Set through the port goes to the socket; the views read it back.
  EXPECT_TRUE(mux->Set(Value(7u), Value("port")).IsEmpty());
  EXPECT_EQ(socket->props[7], Value("port"));
  EXPECT_EQ(peerProps->Get(Value(7u)), Value("port"));
  EXPECT_EQ(portProps->Set(Value(8u), Value("view")), Value());
  EXPECT_EQ(portProps->Set(Value(8u), Value("again")), Value("view"));
  EXPECT_EQ(peerProps->GetRef(Value(8u)), Value("again"));
  int visited = 0;
  peerProps->ForEach(0, [&](const Value&, const Value&) { ++visited; });
  EXPECT_EQ(visited, 2);
  // A closed view has no properties, and sets nothing.
  portView->Close();
  EXPECT_TRUE(portProps->Get(Value(7u)).IsEmpty());
  EXPECT_TRUE(portProps->GetRef(Value(7u)).IsEmpty());
  EXPECT_TRUE(portProps->Set(Value(9u), Value("lost")).IsEmpty());
  EXPECT_EQ(socket->props.count(9), 0u);
  // Nor has a port whose socket is gone, nor its views.
  mux->Close();
  EXPECT_TRUE(mux->Get(Value(7u)).IsEmpty());
  EXPECT_TRUE(peerProps->Get(Value(7u)).IsEmpty());
  visited = 0;
  peerProps->ForEach(0, [&](const Value&, const Value&) { ++visited; });
  mux->ForEach(0, [&](const Value&, const Value&) { ++visited; });
  EXPECT_EQ(visited, 0);
}

}  // namespace
}  // namespace bh
