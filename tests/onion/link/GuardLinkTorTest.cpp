// Our relay link and first hop against a real tor relay on loopback.
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "onion/circuit/NtorHandshake.h"
#include "onion/circuit/OnionLayers.h"
#include "onion/link/Cells.h"
#include "onion/link/GuardLink.h"
#include "tests/net/NetTestSupport.h"
#include "tests/onion/support/LinkTestSupport.h"
#include "tests/onion/support/TorRelayPeer.h"

namespace bh {
namespace {

constexpr uint8_t kRelayBeginDir = 13;
constexpr uint8_t kRelayConnected = 4;
constexpr uint32_t kCircuitId = 0x80000001u;

class GuardLinkTorTest : public test::NetLoopTest {
 protected:
  static void SetUpTestSuite() {
    if (!test::TorRelayPeer::Installed()) return;
    tor_ = new test::TorRelayPeer();
    startError_ = tor_->Start();
  }
  static void TearDownTestSuite() {
    delete tor_;
    tor_ = nullptr;
  }
  void SetUp() override {
    if (tor_ == nullptr) GTEST_SKIP() << "tor is not installed (package tor)";
    ASSERT_EQ(startError_, "");
  }

  static test::TorRelayPeer* tor_;
  static std::string startError_;
};

test::TorRelayPeer* GuardLinkTorTest::tor_ = nullptr;
std::string GuardLinkTorTest::startError_;

// The link handshake completes, and a one-hop circuit made with CREATE2 and
// ntor carries a relay cell each way: BEGIN_DIR out, CONNECTED back.
TEST_F(GuardLinkTorTest, HandshakeAndOneHopCircuit) {
  InterfacePtr<IObj> link;
  InterfacePtr<IObj> circuit;
  std::unique_ptr<test::PropertyWatcher> watcher;
  NtorHandshake ntor;
  OnionLayers layers;
  bool created = false;
  std::optional<uint32_t> connectedStream;
  uint32_t destroyed = 0;
  Value error;

  Soon([&] {
    link = test::MakeGuardLink(tor_->OrAddress());
    GuardLink* guard = test::AsGuardLink(link);
    watcher = std::make_unique<test::PropertyWatcher>(link.Get(), [&, guard](uint32_t key, const Value& value) {
      if (key == BH_ID("error") && value.IsTrue()) {
        error = value;
        Quit();
      }
      if (key != BH_ID("online") || value.AsInt32() != 1) return;
      EXPECT_EQ(guard->GetState(), GuardLink::State::kOnline);
      circuit = test::MakeTestCircuit(kCircuitId);
      test::TestCircuit* sink = test::AsTestCircuit(circuit);
      sink->onCell = [&, guard](uint32_t command, const std::string& payload) {
        if (command == cell::kDestroy) {
          destroyed = static_cast<uint8_t>(payload[0]) | 0x100u;
          Quit();
        } else if (command == cell::kCreated2) {
          const auto reply = ParseCreated2(payload);
          ASSERT_TRUE(reply.has_value());
          const auto keys = ntor.Complete(reply->y, reply->auth);
          ASSERT_TRUE(keys.has_value()) << "the relay's AUTH did not verify";
          ASSERT_TRUE(layers.AddHop(tor_->IdHash(), tor_->NtorOnionKey(), *keys));
          created = true;
          const auto sealed = layers.Seal(kRelayBeginDir, 7, "");
          ASSERT_TRUE(sealed.has_value());
          guard->SendCell(kCircuitId, sealed->cellCommand, sealed->payload);
        } else if (command == cell::kRelay) {
          const auto relayCell = layers.Open(payload);
          ASSERT_TRUE(relayCell.has_value()) << "a relay cell from the hop was not recognised";
          if (relayCell->command == kRelayConnected) connectedStream = relayCell->streamId;
          Quit();
        }
      };
      CastTo<IChildList>(link.Get())->PushBack(circuit);
      guard->SendCell(kCircuitId, cell::kCreate2, ntor.Start(tor_->IdHash(), tor_->NtorOnionKey()));
    });
    CastTo<IProp>(link.Get())->Set(Value(BH_ID("running")), Value(int32_t{1}));
  });
  RunLoop();

  EXPECT_FALSE(error.IsTrue()) << NetErrorText(error.ToUInt32Or(0)) << "\n" << tor_->NoticeLog();
  EXPECT_TRUE(created);
  EXPECT_EQ(destroyed, 0u);
  ASSERT_TRUE(connectedStream.has_value());
  EXPECT_EQ(*connectedStream, 7u);

  // Stopping the link tells the circuit, with no error.
  CastTo<IProp>(link.Get())->Set(Value(BH_ID("running")), Value());
  EXPECT_EQ(test::AsGuardLink(link)->GetState(), GuardLink::State::kOffline);
  EXPECT_FALSE(CastTo<IProp>(link.Get())->Get(Value(BH_ID("online"))).IsTrue());
  EXPECT_EQ(test::AsTestCircuit(circuit)->closedWith, std::vector<NetErrorCode>{0});
  watcher.reset();
  CastTo<ISetup>(link.Get())->Destroy(PropertyMap());
}

}  // namespace
}  // namespace bh
