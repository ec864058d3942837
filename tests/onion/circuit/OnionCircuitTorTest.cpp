// Circuits of two and three hops through a private tor network on loopback,
// and streams through its exit relay to a local HTTP server.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "onion/OnionErrors.h"
#include "onion/circuit/CircuitHopItem.h"
#include "onion/circuit/ICircuit.h"
#include "onion/circuit/OnionCircuit.h"
#include "onion/link/Cells.h"
#include "tests/core/LoopFixture.h"
#include "tests/net/NetTestSupport.h"
#include "tests/onion/support/CircuitTestSupport.h"
#include "tests/onion/support/LinkTestSupport.h"
#include "tests/onion/support/TorTestNetwork.h"

namespace bh {
namespace {

constexpr uint8_t kRelayBegin = 1;
constexpr uint8_t kRelayEnd = 3;
constexpr uint8_t kRelayConnected = 4;
constexpr uint32_t kTorTestUse = BH_ID("ext");
// Relays of the network: 0 the authority, 1 and 2 plain relays, 3 the exit.
constexpr size_t kGuardNode = 1;
constexpr size_t kMiddleNode = 2;
constexpr size_t kExitNode = 3;

class OnionCircuitTorTest : public test::NetLoopTest {
 protected:
  static void SetUpTestSuite() {
    if (!test::TorTestNetwork::Installed()) return;
    network_ = new test::TorTestNetwork();
    // Relays that have no consensus yet (their authority answers 404) can
    // drop a circuit they are asked to extend; on a busy machine the first
    // one comes late. The tests' own steps are timed only once the network
    // has published one with every relay in it.
    startError_ = network_->Start(3, 1, true);
    if (startError_.empty()) startError_ = network_->AwaitConsensus();
  }
  static void TearDownTestSuite() {
    delete network_;
    network_ = nullptr;
  }
  void SetUp() override {
    if (network_ == nullptr) GTEST_SKIP() << "tor is not installed (package tor)";
    ASSERT_EQ(startError_, "");
    // The loop's clock follows real time while tor is spoken to.
    clockPump_ = std::make_unique<test::RealTimeClockPump>(clock);
    tree_ = std::make_unique<test::OnionTree>();
    tree_->Directory().guards = {network_->Target(kGuardNode)};
    tree_->Start();
  }
  void TearDown() override {
    circuit_ = nullptr;
    tree_.reset();
    // Lets what the stop withdrew run out, so that no task outlives the test.
    Soon([this] { Soon([this] { Quit(); }); });
    RunLoop();
    clockPump_.reset();
  }

  // Requests a circuit and runs the loop until it is reported.
  NetErrorCode BuildCircuit(const PropertyMap& endpoint, uint32_t middleRelays) {
    std::optional<NetErrorCode> reported;
    Soon([&] {
      tree_->Circuits().RequestCircuit(kTorTestUse, std::string(), middleRelays, endpoint, nullptr,
                                       [&](IObj* circuit, NetErrorCode code) {
                                         circuit_ = InterfacePtr<IObj>(circuit);
                                         reported = code;
                                         Quit();
                                       });
    });
    RunLoop();
    EXPECT_FALSE(watchdog.Fired()) << network_->Logs();
    return reported.value_or(~0u);
  }

  OnionCircuit* Circuit() { return static_cast<OnionCircuit*>(CastTo<ICircuit>(circuit_.Get())); }

  // The hop items' types and statuses, from the guard item down.
  std::vector<std::pair<uint32_t, int32_t>> HopItems() {
    std::vector<std::pair<uint32_t, int32_t>> items;
    IObj* current = circuit_.Get();
    for (IChildList* children = CastTo<IChildList>(current); children != nullptr && children->Count() > 0;
         children = CastTo<IChildList>(current)) {
      current = children->GetChild(0);
      IProp* properties = CastTo<IProp>(current);
      items.emplace_back(properties->Get(Value(BH_ID("type"))).AsUInt32(),
                         properties->Get(Value(BH_ID("status"))).AsInt32());
    }
    return items;
  }

  static test::TorTestNetwork* network_;
  static std::string startError_;
  std::unique_ptr<test::RealTimeClockPump> clockPump_;
  std::unique_ptr<test::OnionTree> tree_;
  InterfacePtr<IObj> circuit_;
};

test::TorTestNetwork* OnionCircuitTorTest::network_ = nullptr;
std::string OnionCircuitTorTest::startError_;

// A stream through the exit: BEGIN, the request, the answer until END. The
// reader answers every 50 DATA cells with a stream-level SENDME; the writer
// keeps within both the circuit's and the stream's send windows.
struct ExitStream {
  ICircuit* circuit = nullptr;
  uint16_t id = 0;
  std::string toSend;
  size_t sent = 0;
  int streamWindow = 500;
  int dataSinceSendme = 0;
  bool connected = false;
  bool ended = false;
  int endReason = 0;
  std::string received;
  ICircuit::Removal removeStream;
  ICircuit::Removal removeListener;

  void Open(ICircuit* on, const PackedAddress& server, std::string request, std::function<void()> done) {
    circuit = on;
    id = circuit->NewStreamId();
    toSend = std::move(request);
    removeStream = circuit->AddStreamHandler(
        id,
        [this, done](uint32_t command, const std::string& data) {
          if (command == kRelayConnected) {
            connected = true;
            Pump();
          } else if (command == relay::kData) {
            received += data;
            if (++dataSinceSendme == 50) {
              dataSinceSendme = 0;
              circuit->SendRelay(id, relay::kSendme, std::string());
            }
          } else if (command == relay::kSendme) {
            streamWindow += 50;
            Pump();
          } else if (command == kRelayEnd) {
            ended = true;
            endReason = data.empty() ? -1 : static_cast<uint8_t>(data[0]);
            done();
          }
        },
        [done](NetErrorCode) { done(); });
    // Circuit-level SENDMEs reach the listeners: they open the circuit window.
    removeListener = circuit->AddRelayListener([this](uint16_t, uint32_t, const std::string&) { Pump(); }, nullptr);
    circuit->SendRelay(id, kRelayBegin, FormatEndpoint(server) + std::string(1, '\0'));
  }
  void Pump() {
    while (connected && sent < toSend.size() && streamWindow > 0 && circuit->SendWindowRoom() > 0) {
      const size_t chunk = std::min(kRelayDataMax, toSend.size() - sent);
      circuit->SendRelay(id, relay::kData, toSend.substr(sent, chunk));
      sent += chunk;
      --streamWindow;
    }
  }
  void Close() {
    if (removeStream) removeStream();
    if (removeListener) removeListener();
    removeStream = removeListener = nullptr;
  }
};

// Guard, middle relay and exit; the directory first offers relays related
// to the guard and to the endpoint, which the circuit passes over. Then more
// than a megabyte each way through the exit: the circuit's windows only
// reopen with the relays' authenticated SENDMEs and ours.
TEST_F(OnionCircuitTorTest, ThreeHopsAndStreamsThroughTheExit) {
  tree_->Directory().relays = {network_->Target(kGuardNode), network_->Target(kExitNode), network_->Target(kMiddleNode)};
  ASSERT_EQ(BuildCircuit(network_->Target(kExitNode), 1), 0u) << network_->Logs();
  ASSERT_TRUE(circuit_);
  EXPECT_EQ(Circuit()->HopCount(), 3u);
  EXPECT_EQ(tree_->Directory().relayRequests, 3);
  using Item = std::pair<uint32_t, int32_t>;
  EXPECT_EQ(HopItems(), (std::vector<Item>{{kCircuitGuardType, 2}, {kCircuitRelayType, 2}, {kCircuitEndpointType, 2}}));
  EXPECT_EQ(CastTo<IProp>(circuit_.Get())->Get(Value(BH_ID("d_status"))).GetString(), "Online");

  test::LoopbackHttpServer server;
  constexpr size_t kDownload = 1'200'000;
  ExitStream download;
  Soon([&] {
    download.Open(Circuit(), server.Address(), "GET /" + std::to_string(kDownload) + " HTTP/1.0\r\n\r\n",
                  [&] { Quit(); });
  });
  RunLoop();
  download.Close();
  ASSERT_FALSE(watchdog.Fired()) << network_->Logs();
  EXPECT_TRUE(download.ended);
  EXPECT_EQ(download.endReason, 6) << network_->Logs();
  const std::string expected =
      "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kDownload) + "\r\n\r\n" + server.Pattern(kDownload);
  EXPECT_EQ(download.received.size(), expected.size());
  EXPECT_TRUE(download.received == expected);
  // Every hundred DATA cells were answered with a circuit-level SENDME.
  EXPECT_LT(Circuit()->ReceivedDataCount(), OnionCircuit::kSendmeIncrement);

  constexpr size_t kUpload = 1'100'000;
  ExitStream upload;
  Soon([&] {
    upload.Open(Circuit(), server.Address(),
                "POST / HTTP/1.0\r\nContent-Length: " + std::to_string(kUpload) + "\r\n\r\n" +
                    std::string(kUpload, 'u'),
                [&] { Quit(); });
  });
  RunLoop();
  upload.Close();
  ASSERT_FALSE(watchdog.Fired()) << network_->Logs();
  EXPECT_EQ(upload.received, "HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\n" + std::to_string(kUpload));
  EXPECT_TRUE(CastTo<IProp>(circuit_.Get())->Get(Value(BH_ID("running"))).IsTrue());
}

// Without middle relays a circuit has two hops. Once an exit connection used
// it and its last handler is gone, it stops itself, sending DESTROY.
TEST_F(OnionCircuitTorTest, TwoHopsAndTheIdleStop) {
  ASSERT_EQ(BuildCircuit(network_->Target(kExitNode), 0), 0u) << network_->Logs();
  ASSERT_TRUE(circuit_);
  EXPECT_EQ(Circuit()->HopCount(), 2u);
  EXPECT_EQ(tree_->Directory().relayRequests, 0);
  IProp* properties = CastTo<IProp>(circuit_.Get());
  test::PropertyWatcher watcher(circuit_.Get(), [&](uint32_t key, const Value& value) {
    if (key == BH_ID("running") && !value.IsTrue()) Quit();
  });
  Soon([&] {
    ICircuit::Removal remove = Circuit()->AddRelayListener(nullptr, nullptr);
    properties->Set(Value(BH_ID("connected_ext")), Value(int32_t{1}));
    remove();
  });
  RunLoop();
  ASSERT_FALSE(watchdog.Fired());
  EXPECT_EQ(Circuit()->GetState(), OnionCircuit::kStopped);
  EXPECT_EQ(properties->Get(Value(BH_ID("d_status"))).GetString(), "Stopped");
  EXPECT_FALSE(properties->Get(Value(BH_ID("online"))).IsTrue());
  EXPECT_EQ(HopItems().size(), 0u);
}

// An endpoint whose onion key is not the relay's: its EXTENDED2 does not
// verify, the request reports "Invalid message", and the guard link stays.
TEST_F(OnionCircuitTorTest, AnEndpointWithTheWrongKeyFails) {
  PropertyMap endpoint = network_->Target(kExitNode);
  endpoint.SetById(dirkey::kPubKey, Value(network_->Target(kMiddleNode).GetById(dirkey::kPubKey)));
  EXPECT_EQ(BuildCircuit(endpoint, 0), onionerr::kInvalidMessage);
  EXPECT_FALSE(circuit_);
  IChildList* links = CastTo<IChildList>(static_cast<IObj*>(tree_->Guards().Identity()));
  ASSERT_EQ(links->Count(), 1);
  EXPECT_TRUE(CastTo<IProp>(links->GetChild(0))->Get(Value(BH_ID("online"))).IsTrue());
}

}  // namespace
}  // namespace bh
