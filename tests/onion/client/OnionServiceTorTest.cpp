// Our client reaches an onion service hosted by tor on the private network:
// the blinded key of the period matches tor's, the descriptor comes from an
// HSDir over a directory stream and decodes, the rendezvous point is set up,
// the introduction is acknowledged, the service's rendezvous answer passes
// the hs-ntor check, and the page comes back over an onion stream.
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text/HexEncode.h"
#include "core/object/IChildList.h"
#include "core/object/PropertyMap.h"
#include "onion/circuit/ICircuit.h"
#include "core/registry/ServiceRegistry.h"
#include "onion/client/ClientCircuitOps.h"
#include "onion/client/HsClientConnection.h"
#include "onion/client/HsDescriptorDecoder.h"
#include "onion/client/HsDescriptorFetch.h"
#include "onion/client/HsIntroduction.h"
#include "onion/client/HsNtor.h"
#include "onion/client/OnionAddress.h"
#include "onion/directory/BlindedKeys.h"
#include "onion/directory/DirectoryKeys.h"
#include "tests/core/LoopFixture.h"
#include "tests/net/NetTestSupport.h"
#include "tests/onion/support/CircuitTestSupport.h"
#include "tests/onion/support/PageFetch.h"
#include "tests/onion/support/TorTestNetwork.h"

namespace bh {
namespace {

// Routers: 0 the authority, 1 and 2 plain relays, 3 the exit.
constexpr size_t kHsTestGuardNode = 1;
constexpr size_t kHsTestRendezvousNode = 2;
// A voting interval of 10 s gives periods of 4 minutes, shifted by 2.
constexpr uint64_t kHsTestPeriodMinutes = 4;
constexpr size_t kHsTestPageSize = 300'000;

std::string HsTestLower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

struct HsTestTorUpload {
  std::string nick;
  std::string blindedHex;
};

// "... initiated upload request to $<fp>~<nick> [...] at <ip> with index <hex> (<blinded hex>)"
std::vector<HsTestTorUpload> HsTestUploadsInLog(const std::string& log) {
  std::vector<HsTestTorUpload> uploads;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("initiated upload request to $") == std::string::npos) continue;
    const size_t tilde = line.find('~', line.find("request to $"));
    const size_t space = line.find(' ', tilde);
    const size_t open = line.rfind('(');
    const size_t close = line.rfind(')');
    if (tilde == std::string::npos || space == std::string::npos || open == std::string::npos || close < open) continue;
    uploads.push_back({line.substr(tilde + 1, space - tilde - 1), HsTestLower(line.substr(open + 1, close - open - 1))});
  }
  return uploads;
}

class OnionServiceTorTest : public test::NetLoopTest {
 protected:
  static void SetUpTestSuite() {
    if (!test::TorTestNetwork::Installed()) return;
    server_ = new test::LoopbackHttpServer();
    network_ = new test::TorTestNetwork();
    startError_ = network_->Start(3, 1, true);
    if (startError_.empty()) startError_ = network_->StartOnionService(server_->Address());
    if (!startError_.empty()) return;
    // Both descriptors of the host stored on at least two directories.
    for (int i = 0; i < 480; ++i) {
      const std::string log = network_->OnionServiceLog();
      size_t stored = 0;
      for (size_t at = log.find("HS descriptor stored successfully"); at != std::string::npos;
           at = log.find("HS descriptor stored successfully", at + 1))
        ++stored;
      if (stored >= 4) return;
      usleep(250000);
    }
    startError_ = "the onion host did not publish:\n" + network_->Logs();
  }
  static void TearDownTestSuite() {
    delete network_;
    network_ = nullptr;
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (network_ == nullptr) GTEST_SKIP() << "tor is not installed (package tor)";
    ASSERT_EQ(startError_, "");
    watchdog.Stop();
    longWatchdog_ = std::make_unique<test::Watchdog>(messages, std::chrono::seconds(150));
    clockPump_ = std::make_unique<test::RealTimeClockPump>(clock);
    tree_ = std::make_unique<test::OnionTree>();
    tree_->Directory().guards = {network_->Target(kHsTestGuardNode)};
    tree_->Directory().relays = {network_->Target(0), network_->Target(2), network_->Target(3)};
    tree_->Start();
  }
  void TearDown() override {
    circuits_.clear();
    tree_.reset();
    Soon([this] { Soon([this] { Quit(); }); });
    RunLoop();
    clockPump_.reset();
    longWatchdog_.reset();
  }

  // A circuit of `use` ending at `endpoint`, with one middle relay.
  InterfacePtr<ICircuit> BuildCircuit(const char* use, const std::string& service, const PropertyMap& endpoint) {
    InterfacePtr<IObj> circuit;
    std::optional<NetErrorCode> reported;
    Soon([&] {
      tree_->Circuits().RequestCircuit(HashName(use), service, 1, endpoint, nullptr,
                                       [&](IObj* made, NetErrorCode code) {
                                         circuit = InterfacePtr<IObj>(made);
                                         reported = code;
                                         Quit();
                                       });
    });
    RunLoop();
    EXPECT_EQ(reported.value_or(~0u), 0u) << use << "\n" << network_->Logs();
    InterfacePtr<ICircuit> result(CastTo<ICircuit>(circuit.Get()));
    circuits_.push_back(result);
    return result;
  }

  bool Stuck() { return longWatchdog_->Fired(); }

  // The blinded key of a period near now that tor uploaded a descriptor for,
  // and a directory (not our guard) it went to; empty when none matches.
  std::string BlindedKeyTorUploaded(const std::string& identity, std::string* hsdirNick) {
    const std::vector<HsTestTorUpload> uploads = HsTestUploadsInLog(network_->OnionServiceLog());
    const uint64_t period = (uint64_t(time(nullptr)) / 60 - 2) / kHsTestPeriodMinutes;
    for (uint64_t candidate : {period, period + 1, period - 1}) {
      const std::string key = BlindPublicKey(identity, candidate, kHsTestPeriodMinutes);
      bool found = false;
      for (const HsTestTorUpload& upload : uploads) {
        if (upload.blindedHex != HsTestLower(HexEncode(key))) continue;
        found = true;
        // Not our guard: a circuit may not come back to its first relay.
        const size_t index = network_->IndexOf(upload.nick);
        if (index != kHsTestGuardNode && index < network_->Size()) *hsdirNick = upload.nick;
      }
      if (found) return key;
    }
    ADD_FAILURE() << "no period near " << period << " gives a key tor uploaded (" << uploads.size() << " uploads)";
    return {};
  }

  // GET /<kHsTestPageSize> over `stream`; the status and the body.
  std::pair<uint32_t, std::string> FetchPage(InterfacePtr<IStrmSocket> stream, const std::string& host) {
    test::PageFetch fetch;
    Soon([&] { fetch.Start(stream, "/" + std::to_string(kHsTestPageSize), host, [this] { Quit(); }); });
    RunLoop();
    EXPECT_EQ(fetch.code, 0u);
    return {fetch.status, fetch.body};
  }

  static test::TorTestNetwork* network_;
  static test::LoopbackHttpServer* server_;
  static std::string startError_;
  std::unique_ptr<test::Watchdog> longWatchdog_;
  std::unique_ptr<test::RealTimeClockPump> clockPump_;
  std::unique_ptr<test::OnionTree> tree_;
  std::vector<InterfacePtr<ICircuit>> circuits_;
};

test::TorTestNetwork* OnionServiceTorTest::network_ = nullptr;
test::LoopbackHttpServer* OnionServiceTorTest::server_ = nullptr;
std::string OnionServiceTorTest::startError_;

TEST_F(OnionServiceTorTest, FetchIntroduceRendezvousAndGetThePage) {
  const std::string host = network_->OnionHostName();
  const std::string identity = ParseOnionHost(host);
  ASSERT_EQ(identity.size(), 32u) << host;

  // Our blinded key for the current period is one tor uploaded.
  std::string hsdirNick;
  const std::string blinded = BlindedKeyTorUploaded(identity, &hsdirNick);
  ASSERT_FALSE(blinded.empty());
  ASSERT_FALSE(hsdirNick.empty());

  // The descriptor over a directory stream.
  InterfacePtr<ICircuit> hsdir = BuildCircuit("hsdir", identity, network_->Target(network_->IndexOf(hsdirNick)));
  ASSERT_TRUE(hsdir);
  std::string descriptor;
  NetErrorCode fetchCode = ~0u;
  std::function<void()> pending;
  Soon([&] {
    pending = OpenDirStream(hsdir, [&](InterfacePtr<IStrmSocket> stream, NetErrorCode code) {
      if (code != 0) {
        fetchCode = code;
        return Quit();
      }
      pending = RequestDescriptor(stream, blinded, [&](std::string body, NetErrorCode fetched) {
        pending = nullptr;
        descriptor = std::move(body);
        fetchCode = fetched;
        Quit();
      });
    });
  });
  RunLoop();
  ASSERT_FALSE(Stuck());
  ASSERT_EQ(fetchCode, 0u) << network_->Logs();
  const HsDescriptorResult decoded = DecodeHsDescriptor(identity, blinded, descriptor);
  ASSERT_TRUE(decoded.ok) << descriptor;
  ASSERT_FALSE(decoded.records.empty());

  // The rendezvous point, then the wait for the service's answer on it.
  InterfacePtr<ICircuit> rend = BuildCircuit("rend", identity, network_->Target(kHsTestRendezvousNode));
  ASSERT_TRUE(rend);
  std::string cookie;
  std::string serverKey, auth;
  std::optional<NetErrorCode> rendezvous2;
  std::function<void()> rendWait;
  Soon([&] {
    pending = EstablishRendezvous(rend, [&](const std::string& sent, NetErrorCode code) {
      pending = nullptr;
      cookie = sent;
      if (code == 0) {
        rendWait = AwaitRendezvous2(rend, [&](const std::string& y, const std::string& mac, NetErrorCode got) {
          serverKey = y;
          auth = mac;
          rendezvous2 = got;
          Quit();
        });
      }
      Quit();
    });
  });
  RunLoop();
  ASSERT_FALSE(Stuck());
  ASSERT_EQ(cookie.size(), kRendezvousCookieSize);

  // The introduction, through an introduction point that is not our guard.
  const std::string guardId = network_->At(kHsTestGuardNode).idHash;
  const PropertyMap* point = nullptr;
  for (const PropertyMap& record : decoded.records)
    if (record.FindById(dirkey::kIdHash) == nullptr || record.FindById(dirkey::kIdHash)->GetString() != guardId)
      point = &record;
  ASSERT_NE(point, nullptr);
  InterfacePtr<ICircuit> intro = BuildCircuit("intro_out", identity, *point);
  ASSERT_TRUE(intro);
  HsClientHandshake handshake;
  handshake.authKey = point->FindById(BH_ID("authkey"))->GetString();
  handshake.bigB = point->FindById(BH_ID("intro_pubkey"))->GetString();
  std::optional<NetErrorCode> acknowledged;
  Soon([&] {
    pending = SendIntroduce1(
        intro, SubcredentialOf(identity, blinded), handshake.authKey, handshake.bigB, cookie,
        network_->Target(kHsTestRendezvousNode),
        [&](const std::string& bigX, const std::string& x) {
          handshake.bigX = bigX;
          handshake.x = x;
        },
        [&](NetErrorCode code) {
          pending = nullptr;
          acknowledged = code;
          Quit();
        });
  });
  while (!Stuck() && (!acknowledged || (*acknowledged == 0 && !rendezvous2))) RunLoop();
  ASSERT_FALSE(Stuck()) << network_->Logs();
  ASSERT_EQ(acknowledged, 0u);
  ASSERT_EQ(rendezvous2, 0u);

  // The service's answer gives both ends the same keys.
  const std::optional<std::string> seed = ClientHandshakeCheck(handshake, serverKey, auth);
  ASSERT_TRUE(seed);
  const HsHopKeys keys = ExpandHopKeys(*seed);
  InterfacePtr<IStrmSocket> stream;
  NetErrorCode streamCode = ~0u;
  Soon([&] {
    rend->AddVirtualHop(keys.df, keys.db, keys.kf, keys.kb);
    pending = OpenOnionStream(rend, identity, 80, [&](InterfacePtr<IStrmSocket> opened, NetErrorCode code) {
      stream = std::move(opened);
      streamCode = code;
      Quit();
    });
  });
  RunLoop();
  ASSERT_FALSE(Stuck()) << network_->Logs();
  ASSERT_EQ(streamCode, 0u);
  const auto [status, page] = FetchPage(stream, host);
  ASSERT_FALSE(Stuck()) << network_->Logs();
  EXPECT_EQ(status, 200u);
  EXPECT_EQ(page.size(), kHsTestPageSize);
  EXPECT_TRUE(page == test::LoopbackHttpServer::Pattern(kHsTestPageSize));
  stream->Close();
  if (rendWait) rendWait();
}

}  // namespace
}  // namespace bh

namespace bh {
namespace {

// The same road through the connection object: directories from the
// directory, descriptor, rendezvous, introduction (an introduction point
// behind our own guard cannot be reached and is passed over), the stream to
// port 80. A second connection to the service reuses the joined circuit.
TEST_F(OnionServiceTorTest, ConnectionDeliversAStreamAndASecondOneReusesTheCircuit) {
  const std::string host = network_->OnionHostName();
  const std::string identity = ParseOnionHost(host);
  ASSERT_EQ(identity.size(), 32u);
  std::string hsdirNick;
  const std::string blinded = BlindedKeyTorUploaded(identity, &hsdirNick);
  ASSERT_FALSE(blinded.empty());
  tree_->Directory().hsDirs = {{network_->Target(2), network_->Target(3)}, {network_->Target(0)}};
  tree_->Directory().blindedKey = blinded;

  auto connect = [&](std::vector<uint32_t>& progress) {
    Value result;
    InterfacePtr<IObj> connection;
    Soon([&] {
      PropertyMap properties;
      properties.SetById(dirkey::kType, Value(kHsConnectionType));
      properties.SetById(BH_ID("pubkey"), Value(identity));
      properties.SetById(BH_ID("port"), Value(int32_t{80}));
      properties.SetById(BH_ID("on_progress"), ToValueHandler([&](Value v) { progress.push_back(v.AsUInt32()); }));
      properties.SetById(BH_ID("on_connect"), ToValueHandler([&](Value v) {
                           result = std::move(v);
                           Quit();
                         }));
      connection = CreateObject(*ServiceRegistry::GetFactory(service::kTor), std::move(properties),
                                ConstructionStack{InterfacePtr<IObj>(tree_->Connections())});
    });
    RunLoop();
    return std::make_pair(connection, result);
  };

  std::vector<uint32_t> progress;
  auto [connection, result] = connect(progress);
  ASSERT_FALSE(Stuck()) << network_->Logs();
  InterfacePtr<IStrmSocket> stream(CastTo<IStrmSocket>(result.AsObj()));
  ASSERT_TRUE(stream) << "on_connect: " << result.ToInt64Or(0) << "\n" << network_->Logs();
  IProp* properties = CastTo<IProp>(connection.Get());
  EXPECT_EQ(properties->Get(Value(dirkey::kDStatus)).GetString(), "Online");
  EXPECT_EQ(properties->Get(Value(BH_ID("blind_pubkey"))).GetString(), blinded);
  EXPECT_EQ(progress.front(), 10u);
  EXPECT_EQ(progress.back(), 50u);

  // The joined circuit is kept while it carries a stream (and a quarter of a
  // second after its last one ends; the page's server ends each stream after
  // its answer): the second connection is made while the first stream is
  // open, and both then fetch the page.
  std::vector<uint32_t> secondProgress;
  auto [second, secondResult] = connect(secondProgress);
  InterfacePtr<IStrmSocket> secondStream(CastTo<IStrmSocket>(secondResult.AsObj()));
  ASSERT_TRUE(secondStream) << secondResult.ToInt64Or(0);
  EXPECT_EQ(secondProgress, std::vector<uint32_t>{50});
  const auto [status, page] = FetchPage(stream, host);
  EXPECT_EQ(status, 200u);
  EXPECT_TRUE(page == test::LoopbackHttpServer::Pattern(kHsTestPageSize));
  EXPECT_EQ(FetchPage(secondStream, host).first, 200u);

  // Closing the stream stops its connection without a second report.
  Soon([&] {
    stream->Close();
    secondStream->Close();
    Quit();
  });
  RunLoop();
  EXPECT_FALSE(properties->Get(Value(BH_ID("running"))).IsTrue());
  EXPECT_EQ(properties->Get(Value(dirkey::kDStatus)).GetString(), "Stopped");

  // A joined circuit that has stopped is not reused: the next connection
  // goes the whole way again.
  Soon([&] {
    auto* circuits = CastTo<IChildList>(static_cast<IObj*>(CastTo<IObj>(&tree_->Circuits())));
    for (int32_t i = 0; i < circuits->Count(); ++i) {
      IProp* circuit = CastTo<IProp>(circuits->GetChild(static_cast<uint32_t>(i)));
      if (circuit->Get(Value(BH_ID("connected_hs_pubkey"))).GetString() == identity)
        circuit->Set(Value(BH_ID("running")), Value());
    }
    Quit();
  });
  RunLoop();
  std::vector<uint32_t> thirdProgress;
  auto [third, thirdResult] = connect(thirdProgress);
  InterfacePtr<IStrmSocket> thirdStream(CastTo<IStrmSocket>(thirdResult.AsObj()));
  ASSERT_TRUE(thirdStream) << thirdResult.ToInt64Or(0) << "\n" << network_->Logs();
  EXPECT_EQ(thirdProgress.front(), 10u);
  EXPECT_EQ(FetchPage(thirdStream, host).first, 200u);
}

}  // namespace
}  // namespace bh
