// A hosted service's ports and streams: a site's port is handed over once
// the service is reachable, a second site on the same port is refused, and
// a client's stream is answered CONNECTED only when the site took it;
// streams for another address or an unserved port are ended at once.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/object/IMsg.h"
#include "core/object/IProp.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/ServiceRegistry.h"
#include "crypto/curve25519/Ed25519Keys.h"
#include "net/socket/IListeningSocket.h"
#include "onion/client/OnionAddress.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/link/Cells.h"
#include "onion/service/HostedService.h"
#include "tests/core/LoopFixture.h"
#include "tests/net/NetTestSupport.h"
#include "tests/onion/support/FakeCircuit.h"

namespace bh {
namespace {

class HsTestSite final : public IListeningSocketUser {
 public:
  void* Cast(InterfaceId id) override {
    if (id == IObj::kId || id == ISocketUser::kId || id == IListeningSocketUser::kId) return this;
    return nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnAccepted(InterfacePtr<ISocket> connection) override {
    ++accepted;
    if (take) {
      kept = connection;
      connection->SetUser(&streamUser);
    }
  }
  void OnClosed(NetErrorCode) override {}

  struct StreamUser final : IStrmSocketUser {
    void* Cast(InterfaceId id) override {
      if (id == IObj::kId || id == ISocketUser::kId || id == IStrmSocketUser::kId) return this;
      return nullptr;
    }
    void AddRef() override {}
    void Release() override {}
    void OnReceived(std::string&&) override {}
    void OnWritable() override {}
    uint32_t PendingOutputBytes() override { return 0; }
    void OnClosed(NetErrorCode) override {}
  } streamUser;
  bool take = true;
  int accepted = 0;
  InterfacePtr<ISocket> kept;
};

class HostedServiceTest : public test::NetLoopTest {
 protected:
  void SetUp() override {
    secret_ = GenerateEd25519SecretScalar();
    PropertyMap properties;
    properties.SetById(dirkey::kType, Value(kHostedServiceType));
    properties.SetById(BH_ID("privkey"), Value(secret_));
    properties.SetById(BH_ID("pubkey"), Value(Ed25519PublicKey(secret_)));
    service_ = CreateObject(*ServiceRegistry::GetFactory(service::kTor), std::move(properties), ConstructionStack{});
  }
  void TearDown() override {
    site_.kept = nullptr;
    if (listener_) listener_->Close();
    listener_ = nullptr;
    CastTo<ISetup>(service_.Get())->Destroy(PropertyMap());
    service_ = nullptr;
    Drain();  // tasks the service posted hold it
  }
  Value AddClient(uint32_t port, std::vector<Value>* outcomes) {
    PropertyMap client;
    client.SetById(BH_ID("port"), Value(port));
    client.SetById(BH_ID("on_connect"), Value(ValueFunction([outcomes](Value v) {
                     outcomes->push_back(v);
                     return Value();
                   })));
    return CastTo<IMsg>(service_.Get())->Handle(Value(kAddClientMessage), Value(std::move(client)));
  }
  void Drain() {
    Soon([this] { Soon([this] { Quit(); }); });
    RunLoop();
  }
  HostedService& Service() { return *static_cast<HostedService*>(CastTo<IMsg>(service_.Get())); }
  static std::string Begin(const std::string& address, uint32_t port) {
    return address + ":" + std::to_string(port) + std::string("\0\0\0\0\0", 5);
  }

  std::string secret_;
  InterfacePtr<IObj> service_;
  InterfacePtr<IListeningSocket> listener_;
  HsTestSite site_;
};

TEST_F(HostedServiceTest, PortsAreHandedOverWhenReachableAndNotShared) {
  std::vector<Value> first, second;
  EXPECT_TRUE(AddClient(80, &first).GetFunction());
  EXPECT_TRUE(AddClient(80, &second).IsAbsent());
  Drain();
  EXPECT_TRUE(first.empty());
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0], Value(kPortInUse));
  CastTo<IProp>(service_.Get())->Set(Value(BH_ID("status")), Value(uint32_t{190}));
  ASSERT_EQ(first.size(), 1u);
  listener_ = InterfacePtr<IListeningSocket>(CastTo<IListeningSocket>(first[0].AsObj()));
  ASSERT_TRUE(listener_);
  // Closing the listener frees the port for another site.
  listener_->Close();
  listener_ = nullptr;
  EXPECT_EQ(Service().PortCount(), 0u);
  std::vector<Value> third;
  EXPECT_TRUE(AddClient(80, &third).GetFunction());
}

TEST_F(HostedServiceTest, ConnectedOnlyForStreamsTheSiteTook) {
  std::vector<Value> outcomes;
  AddClient(80, &outcomes);
  CastTo<IProp>(service_.Get())->Set(Value(BH_ID("status")), Value(uint32_t{190}));
  ASSERT_EQ(outcomes.size(), 1u);
  listener_ = InterfacePtr<IListeningSocket>(CastTo<IListeningSocket>(outcomes[0].AsObj()));
  listener_->SetUser(&site_);
  InterfacePtr<ICircuit> holder;
  test::FakeCircuit* circuit = test::FakeCircuit::Make(holder);
  const std::string self = OnionLabelFromKey(Ed25519PublicKey(secret_)) + kOnionSuffix;
  struct Case {
    std::string begin;
    bool take;
    bool connected;
    int accepted;
  };
  const Case cases[] = {
      {Begin("", 80), true, true, 1},      // tor's clients leave the address out
      {Begin(self, 80), true, true, 1},    // ours name the service
      {Begin("", 80), false, false, 1},    // the site let it go
      {Begin("", 81), true, false, 0},     // nobody serves port 81
      {Begin("other.onion", 80), true, false, 0},
  };
  uint16_t id = 10;
  for (const Case& c : cases) {
    circuit->sent.clear();
    site_.take = c.take;
    site_.accepted = 0;
    Service().OnBegin(holder, ++id, c.begin);
    bool connected = false, ended = false;
    for (const auto& cell : circuit->sent) {
      if (cell.streamId != id) continue;
      connected |= cell.command == relay::kConnected;
      ended |= cell.command == relay::kEnd;
    }
    EXPECT_EQ(connected, c.connected) << c.begin;
    EXPECT_EQ(ended, !c.connected) << c.begin;
    EXPECT_EQ(site_.accepted, c.accepted) << c.begin;
    if (site_.kept) site_.kept->Close();
    site_.kept = nullptr;
  }
  Drain();
}

}  // namespace
}  // namespace bh
