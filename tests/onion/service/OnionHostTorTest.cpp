// Our onion-service host on a private tor network: a site published with a
// key of ours is reached by tor's own client through curl over SOCKS, and
// by our client, both getting the page the site serves on its port.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/text/HexEncode.h"
#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/IProp.h"
#include "core/object/PropertyMap.h"
#include "core/registry/ServiceRegistry.h"
#include "core/time/Clock.h"
#include "crypto/curve25519/Ed25519Keys.h"
#include "net/socket/IListeningSocket.h"
#include "onion/client/OnionAddress.h"
#include "onion/directory/BlindedKeys.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/service/HostedService.h"
#include "onion/service/IntroPoints.h"
#include "onion/service/OnionController.h"
#include "tests/core/LoopFixture.h"
#include "tests/net/NetTestSupport.h"
#include "tests/onion/support/CircuitTestSupport.h"
#include "tests/onion/support/PageFetch.h"
#include "tests/onion/support/TorTestNetwork.h"

namespace bh {
namespace {

constexpr uint64_t kHostPeriodMinutes = 4;
constexpr uint64_t kHostPeriodOffset = 120;
const std::string kHostPage = "onion page served by our host\n";

// One request per connection: answers any request with the page.
class HostPageConnection final : public IStrmSocketUser {
 public:
  explicit HostPageConnection(InterfacePtr<IStrmSocket> stream) : stream_(std::move(stream)) {
    stream_->SetUser(this);
  }
  ~HostPageConnection() {
    if (!closed_) {
      stream_->SetUser(nullptr);
      stream_->Close();
    }
  }
  void* Cast(InterfaceId id) override {
    if (id == IObj::kId || id == ISocketUser::kId || id == IStrmSocketUser::kId) return this;
    return nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnReceived(std::string&& bytes) override {
    request_ += bytes;
    if (answered_ || request_.find("\r\n\r\n") == std::string::npos) return;
    answered_ = true;
    output_ = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(kHostPage.size()) +
              "\r\nConnection: close\r\n\r\n" + kHostPage;
    OnWritable();
  }
  void OnWritable() override {
    if (output_.empty()) return;
    output_ = stream_->Send(std::move(output_));
    if (!output_.empty()) stream_->RequestWritable();
  }
  uint32_t PendingOutputBytes() override { return static_cast<uint32_t>(output_.size()); }
  void OnClosed(NetErrorCode) override { closed_ = true; }

 private:
  InterfacePtr<IStrmSocket> stream_;
  std::string request_;
  std::string output_;
  bool answered_ = false;
  bool closed_ = false;
};

class HostSite final : public IListeningSocketUser {
 public:
  void* Cast(InterfaceId id) override {
    if (id == IObj::kId || id == ISocketUser::kId || id == IListeningSocketUser::kId) return this;
    return nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnAccepted(InterfacePtr<ISocket> connection) override {
    ++accepted;
    InterfacePtr<IStrmSocket> stream(CastTo<IStrmSocket>(connection.Get()));
    if (stream) connections.push_back(std::make_unique<HostPageConnection>(stream));
  }
  void OnClosed(NetErrorCode) override {}
  int accepted = 0;
  std::vector<std::unique_ptr<HostPageConnection>> connections;
};

class OnionHostTorTest : public test::NetLoopTest {
 protected:
  static void SetUpTestSuite() {
    if (!test::TorTestNetwork::Installed()) return;
    network_ = new test::TorTestNetwork();
    startError_ = network_->Start(3, 1, true);
    if (startError_.empty()) startError_ = network_->AwaitConsensus();
    if (startError_.empty()) startError_ = network_->StartClient();
  }
  static void TearDownTestSuite() {
    delete network_;
    network_ = nullptr;
  }
  void SetUp() override {
    if (network_ == nullptr) GTEST_SKIP() << "tor is not installed (package tor)";
    ASSERT_EQ(startError_, "");
    watchdog.Stop();
    clock->SetWallSeconds(static_cast<uint64_t>(time(nullptr)));
    longWatchdog_ = std::make_unique<test::Watchdog>(messages, std::chrono::seconds(420));
    clockPump_ = std::make_unique<test::RealTimeClockPump>(clock);
    tree_ = std::make_unique<test::OnionTree>();
    // Two guards: a rendezvous point that tor's client picks at one of them
    // is reached through the other.
    tree_->Directory().guards = {network_->Target(1), network_->Target(2)};
    tree_->Directory().relays = {network_->Target(0), network_->Target(2), network_->Target(3)};
    PropertyMap list;
    list.SetById(dirkey::kType, Value(kHostedServiceListType));
    services_ = CreateObject(*ServiceRegistry::GetFactory(service::kTor), std::move(list),
                             ConstructionStack{InterfacePtr<IObj>(tree_->Root())});
    tree_->Start();
    CastTo<IProp>(services_.Get())->Set(Value(BH_ID("running")), Value(int32_t{1}));
  }
  void TearDown() override {
    if (auto* setup = CastTo<ISetup>(services_.Get())) setup->Destroy(PropertyMap());
    services_ = nullptr;
    tree_.reset();
    Soon([this] { Soon([this] { Quit(); }); });
    RunLoop();
    clockPump_.reset();
    longWatchdog_.reset();
  }

  // Every directory of the network for the periods around now, as the
  // directory would name them.
  void GiveUploadPeriods(const std::string& publicKey, const std::string& secret) {
    const uint64_t period = (uint64_t(time(nullptr)) / 60 - kHostPeriodOffset / 60) / kHostPeriodMinutes;
    ValueList periods;
    for (uint64_t tp : {period + 1, period, period - 1}) {
      const BlindedKeyPair keys = BlindKeyPair(publicKey, secret, tp, kHostPeriodMinutes);
      ValueList replica;
      for (size_t i = 0; i < network_->Size(); ++i) replica.push_back(Value(network_->Target(i)));
      PropertyMap entry;
      entry.SetById(BH_ID("blind_pubkey"), Value(keys.publicKey));
      entry.SetById(BH_ID("blind_privkey"), Value(keys.privateKey));
      entry.SetById(BH_ID("replicas"), Value(ValueList{Value(std::move(replica))}));
      entry.SetById(BH_ID("time_period"), Value(static_cast<unsigned long long>(tp)));
      entry.SetById(BH_ID("period_length"), Value(static_cast<unsigned long long>(kHostPeriodMinutes)));
      entry.SetById(BH_ID("period_offset"), Value(static_cast<unsigned long long>(kHostPeriodOffset)));
      periods.push_back(Value(std::move(entry)));
    }
    tree_->Directory().uploadPeriods = Value(std::move(periods));
    tree_->Directory().blindedKey = BlindPublicKey(publicKey, period, kHostPeriodMinutes);
    tree_->Directory().hsDirs = {{network_->Target(2), network_->Target(3)}, {network_->Target(0)}};
  }

  bool Stuck() { return longWatchdog_->Fired(); }
  // The HSDir publishers of every hosted service.
  std::vector<InterfacePtr<IObj>> Publishers() {
    std::vector<InterfacePtr<IObj>> found;
    for (const auto& child : CastTo<IChildList>(services_.Get())->Data()) {
      IObj* hsdirs = static_cast<HostedService*>(CastTo<IMsg>(child.Get()))->Child(hosttype::kHsDirs);
      for (const auto& publisher : CastTo<IChildList>(hsdirs)->Data()) found.push_back(publisher);
    }
    return found;
  }
  // Each publisher's last successful upload (Unix seconds; 0 for none).
  std::vector<uint64_t> LastAnnounces() {
    std::vector<uint64_t> times;
    for (const auto& publisher : Publishers())
      times.push_back(CastTo<IProp>(publisher.Get())->Get(Value(BH_ID("last_announce"))).ToUInt64Or(0));
    return times;
  }
  // Each hosted service's introduction points and their states.
  std::string IntroPointStates() {
    std::string seen;
    for (const auto& child : CastTo<IChildList>(services_.Get())->Data()) {
      auto* points = static_cast<IntroPointList*>(
          CastTo<IMsg>(static_cast<HostedService*>(CastTo<IMsg>(child.Get()))->Child(hosttype::kIntroPoints)));
      seen += "| intro points online: " + std::to_string(points->OnlineCount());
      for (const auto& point : CastTo<IChildList>(static_cast<IObj*>(points->Identity()))->Data()) {
        IProp* props = CastTo<IProp>(point.Get());
        seen += " [" + HexEncode(props->Get(Value(dirkey::kIdHash)).GetString()).substr(0, 8) + " " +
                props->Get(Value(dirkey::kDStatus)).GetString() + "]";
      }
    }
    return seen;
  }

  static test::TorTestNetwork* network_;
  static std::string startError_;
  std::unique_ptr<test::Watchdog> longWatchdog_;
  std::unique_ptr<test::RealTimeClockPump> clockPump_;
  std::unique_ptr<test::OnionTree> tree_;
  InterfacePtr<IObj> services_;
};

test::TorTestNetwork* OnionHostTorTest::network_ = nullptr;
std::string OnionHostTorTest::startError_;

std::string HostCurl(const PackedAddress& socks, const std::string& url) {
  const std::string command = "curl -s --max-time 20 --socks5-hostname " + FormatEndpoint(socks) + " " + url + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

TEST_F(OnionHostTorTest, TorsClientAndOursGetTheSitesPage) {
  std::string secret = GenerateEd25519SecretScalar();
  const std::string publicKey = Ed25519PublicKey(secret);
  const std::string host = OnionLabelFromKey(publicKey) + kOnionSuffix;
  GiveUploadPeriods(publicKey, secret);

  HostSite site;
  InterfacePtr<IListeningSocket> listener;
  std::optional<NetErrorCode> published;
  std::vector<uint32_t> states;
  std::function<void()> withdraw;
  // However the test ends, the site stops listening for its outcome first.
  struct Withdraw {
    std::function<void()>& call;
    ~Withdraw() {
      if (call) call();
    }
  } withdrawAtEnd{withdraw};
  Soon([&] {
    withdraw = PublishOnTor(secret, 80, [&](uint32_t code) { states.push_back(code); },
                            [&](InterfacePtr<IListeningSocket> made, NetErrorCode code) {
                              listener = std::move(made);
                              published = code;
                              if (listener) listener->SetUser(&site);
                              Quit();
                            });
  });
  RunLoop();
  std::string seen;
  for (size_t i = 0; i < states.size(); ++i) {
    if (i == 0 || states[i] != states[i - 1]) seen += std::to_string(states[i]) + " ";
  }
  seen += IntroPointStates();
  ASSERT_FALSE(Stuck()) << "states: " << seen << "\n" << network_->Logs();
  ASSERT_EQ(published, std::optional<NetErrorCode>(0));
  ASSERT_TRUE(listener);
  EXPECT_FALSE(states.empty());

  // A second site on the same port of the same service is refused.
  std::optional<NetErrorCode> second;
  Soon([&] {
    PublishOnTor(secret, 80, nullptr, [&](InterfacePtr<IListeningSocket>, NetErrorCode code) {
      second = code;
      Quit();
    });
  });
  RunLoop();
  EXPECT_EQ(second, std::optional<NetErrorCode>(kPortInUse));

  // tor's client through curl, once it knows every relay; the descriptor
  // may take a moment to settle.
  std::string page;
  std::string notReady;
  std::atomic<bool> curlDone{false};
  std::thread curl([&] {
    notReady = network_->AwaitClientReady(90);
    for (int attempt = 0; attempt < 7 && notReady.empty() && page != kHostPage; ++attempt) {
      page = HostCurl(network_->ClientSocks(), "http://" + host + "/");
      if (page != kHostPage) sleep(2);
    }
    curlDone = true;
    Soon([this] { Quit(); });
  });
  while (!curlDone && !Stuck()) RunLoop();
  curl.join();
  ASSERT_EQ(notReady, "") << network_->Logs();
  EXPECT_EQ(page, kHostPage) << IntroPointStates() << "\n" << network_->Logs();
  EXPECT_GE(site.accepted, 1);

  // Our own client.
  InterfacePtr<IStrmSocket> stream;
  NetErrorCode connectCode = ~0u;
  std::function<void()> cancelConnect;
  Soon([&] {
    cancelConnect = ConnectThroughTor(publicKey, 80, [&](InterfacePtr<IStrmSocket> made, NetErrorCode code) {
      stream = std::move(made);
      connectCode = code;
      Quit();
    });
  });
  RunLoop();
  ASSERT_FALSE(Stuck()) << network_->Logs();
  ASSERT_EQ(connectCode, 0u);
  test::PageFetch fetch;
  Soon([&] { fetch.Start(stream, "/", host, [this] { Quit(); }); });
  RunLoop();
  EXPECT_EQ(fetch.code, 0u);
  EXPECT_EQ(fetch.status, 200u);
  EXPECT_EQ(fetch.body, kHostPage);

  // A re-upload: one introduction point stops, and the changed set goes to
  // the HSDirs again once it has settled for 20 seconds and the last upload
  // is 120 seconds old. Our wall clock moves 120 seconds on (a jump tor's
  // HSDirs accept: the descriptor's certificate lasts hours and its
  // revision counter only grows) so the wait is the settling, not the floor.
  std::vector<uint64_t> before;
  Soon([&] {
    before = LastAnnounces();
    for (const auto& child : CastTo<IChildList>(services_.Get())->Data()) {
      IObj* points = static_cast<HostedService*>(CastTo<IMsg>(child.Get()))->Child(hosttype::kIntroPoints);
      for (const auto& point : CastTo<IChildList>(points)->Data()) {
        IProp* props = CastTo<IProp>(point.Get());
        if (!props->Get(Value(BH_ID("online"))).IsTrue()) continue;
        props->Set(Value(BH_ID("running")), Value());
        break;
      }
    }
    clock->SetWallSeconds(UnixTimeNow() + 120);
    Quit();
  });
  RunLoop();
  ASSERT_FALSE(before.empty());
  const auto reuploaded = [&] {
    const std::vector<uint64_t> now = LastAnnounces();
    for (size_t i = 0; i < now.size() && i < before.size(); ++i)
      if (before[i] != 0 && now[i] > before[i]) return true;
    return false;
  };
  // Checked twice a second on the loop, for at most two minutes.
  bool reuploadSeen = false;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::function<void()> check = [&] {
    reuploadSeen = reuploaded();
    if (reuploadSeen || Stuck() || std::chrono::steady_clock::now() > limit) return Quit();
    app.AddTimedTask(MonotonicNanoseconds() + 500'000'000ull, [&] { check(); });
  };
  Soon([&] { check(); });
  RunLoop();
  EXPECT_TRUE(reuploadSeen) << IntroPointStates() << "\n" << network_->Logs();
  Soon([&] {
    if (listener) listener->Close();
    if (auto call = std::exchange(withdraw, nullptr)) call();
    Quit();
  });
  RunLoop();
}

}  // namespace
}  // namespace bh
