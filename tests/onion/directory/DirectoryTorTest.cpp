// The directory client against a private tor network of three authorities
// and four relays on loopback: our built-in authority list is replaced by
// the network's, and the directory fetches certificates, the consensus and
// microdescriptors on its own schedule and keeps up with the network's
// 10-second consensus, which it also takes as a diff.
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/text/HexEncode.h"
#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/IProp.h"
#include "core/object/ISetup.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/time/Clock.h"
#include "crypto/Digest.h"
#include "net/NetworkLoop.h"
#include "onion/OnionErrors.h"
#include "onion/OnionTestNetwork.h"
#include "onion/directory/AuthorityCertificate.h"
#include "onion/directory/ConsensusDiff.h"
#include "onion/directory/ConsensusDocument.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/directory/OnionDirectory.h"
#include "onion/directory/TimePeriod.h"
#include "tests/net/NetTestSupport.h"
#include "tests/onion/support/TorTestNetwork.h"

namespace bh {
namespace {

constexpr size_t kRouters = 7;

class DirectoryTorTest : public test::NetLoopTest {
 protected:
  static void SetUpTestSuite() {
    if (!test::TorTestNetwork::Installed()) return;
    network_ = new test::TorTestNetwork();
    startError_ = network_->Start(4, 3);
    if (startError_.empty()) startError_ = network_->AwaitConsensus();
    if (startError_.empty()) startError_ = network_->StartOnionHost();
    if (!startError_.empty()) return;
    listPath_ = network_->Folder() + "/our-authorities.txt";
    std::ofstream(listPath_) << network_->AuthorityList();
  }
  static void TearDownTestSuite() {
    delete network_;
    network_ = nullptr;
  }

  void SetUp() override {
    if (network_ == nullptr) GTEST_SKIP() << "tor is not installed (package tor)";
    ASSERT_EQ(startError_, "");
    // The whole exchange with the network takes longer than the loop
    // fixture's watchdog allows; this test keeps its own.
    watchdog.Stop();
    setenv(kTorDirectoriesVariable, listPath_.c_str(), 1);
    setenv(kTorTestNetworkVariable, "1", 1);
    onionerr::RegisterOnionErrorTexts();
    // Wall and loop time follow real time while tor is spoken to.
    clock->SetWallSeconds(static_cast<uint64_t>(time(nullptr)));
    clockPump_ = std::make_unique<test::RealTimeClockPump>(clock);
    CreatedObject made = MakeObject<OnionDirectory>(PropertyMap(), ConstructionStack{});
    CastTo<ISetup>(made.object.Get())->Finish(std::move(made.remaining), ConstructionStack{});
    directory_ = made.object;
  }
  void TearDown() override {
    if (directory_) {
      CastTo<ISetup>(directory_.Get())->Destroy(PropertyMap());
      directory_ = nullptr;
      Soon([this] { Soon([this] { Quit(); }); });
      RunLoop();
    }
    clockPump_.reset();
    unsetenv(kTorDirectoriesVariable);
    unsetenv(kTorTestNetworkVariable);
  }

  // Runs the loop until `done` holds, checked every 100 ms, for at most
  // `seconds` of real time. Answers whether it held.
  bool RunUntil(const std::function<bool()>& done, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool held = false;
    std::function<void()> check = [&] {
      held = done();
      if (held || std::chrono::steady_clock::now() > deadline) {
        Quit();
        return;
      }
      pending_ = GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + 100'000'000, check);
    };
    Soon(check);
    test::Watchdog limit(messages, std::chrono::seconds(seconds + 20));
    NetLoopTest::RunLoop();
    EXPECT_FALSE(limit.Fired());
    if (pending_) std::exchange(pending_, nullptr)();
    return held;
  }

  // Starts the directory and runs it until it has every router with its
  // microdescriptor.
  void StartAndAwaitRelays() {
    Soon([this] { Props()->Set(Value(BH_ID("running")), Value(int32_t{1})); });
    const bool ready = RunUntil(
        [this] {
          return Certified() == 3 && Child(dirkey::kEntries)->Count() == static_cast<int>(kRouters) &&
                 RowsWithKeys() == kRouters;
        },
        300);
    ASSERT_TRUE(ready) << "certified " << Certified() << ", rows " << Child(dirkey::kEntries)->Count()
                       << ", with keys " << RowsWithKeys() << "\n"
                       << network_->Logs();
  }

  IProp* Props() { return CastTo<IProp>(directory_.Get()); }
  IChildList* Child(uint32_t type) {
    return CastTo<IChildList>(FindChildByValue(CastTo<IChildList>(directory_.Get()), Value(type), Value(dirkey::kType)));
  }
  uint64_t Number(uint32_t key) { return Props()->Get(Value(key)).ToUInt64Or(0); }
  int Certified() {
    int n = 0;
    for (const auto& a : Child(BH_ID("directory_authorities"))->Data())
      n += CastTo<IProp>(a.Get())->Get(Value(authkey::kSigningPubKey)).IsTrue();
    return n;
  }
  // Rows that carry the keys of their microdescriptor.
  size_t RowsWithKeys() {
    size_t n = 0;
    for (const auto& row : Child(dirkey::kEntries)->Data()) {
      IProp* relay = CastTo<IProp>(row.Get());
      n += relay->Get(Value(dirkey::kPubKey)).GetString().size() == 32 &&
           relay->Get(Value(dirkey::kEdPubKey)).GetString().size() == 32;
    }
    return n;
  }

  static test::TorTestNetwork* network_;
  static std::string startError_;
  static std::string listPath_;
  std::unique_ptr<test::RealTimeClockPump> clockPump_;
  InterfacePtr<IObj> directory_;
  std::function<void()> pending_;
};

test::TorTestNetwork* DirectoryTorTest::network_ = nullptr;
std::string DirectoryTorTest::startError_;
std::string DirectoryTorTest::listPath_;

TEST_F(DirectoryTorTest, FetchesTheNetworkAndKeepsUp) {
  // Only the network's three authorities are trusted.
  ASSERT_EQ(Child(BH_ID("directory_authorities"))->Count(), 3);
  ASSERT_NO_FATAL_FAILURE(StartAndAwaitRelays());

  // Every router is listed, at its loopback address, with the flags the
  // authorities vote for everybody in a test network.
  std::vector<std::string> locations;
  for (const auto& row : Child(dirkey::kEntries)->Data()) {
    IProp* relay = CastTo<IProp>(row.Get());
    locations.push_back(relay->Get(Value(dirkey::kLocation4)).CopyString());
    const uint32_t flags = relay->Get(Value(dirkey::kFlags)).ToUInt32Or(0);
    const uint32_t wanted = relayflag::kFast | relayflag::kGuard | relayflag::kHsDir | relayflag::kRunning |
                            relayflag::kStable | relayflag::kExit;
    EXPECT_EQ(flags & wanted, wanted) << AddressToString(locations.back());
  }
  for (size_t i = 0; i < network_->Size(); ++i) {
    EXPECT_NE(std::find(locations.begin(), locations.end(), network_->At(i).orAddress), locations.end())
        << network_->At(i).nick;
  }
  EXPECT_EQ(CastTo<IMsg>(directory_.Get())->Handle(Value(BH_ID("get_status")), Value()).ToUInt32Or(0), 100u);

  // The time period follows the network's schedule: 24 voting intervals of
  // 10 s, counted from an offset of 12 intervals.
  const uint64_t validAfter = Number(consensuskey::kValidAfter);
  const uint64_t interval = Number(consensuskey::kFreshUntil) - validAfter;
  EXPECT_EQ(interval, 10u);
  EXPECT_EQ(Number(BH_ID("time_period_length")), 4u);
  EXPECT_EQ(Number(BH_ID("time_period")), (validAfter / 60 - 2) / 4);
  EXPECT_EQ(Props()->Get(Value(BH_ID("time_period_srv"))).GetString().size(), 32u);

  // The scheduler keeps up with a consensus that is fresh for 10 s: within
  // a few intervals it adopts newer ones, asking for diffs from the one it
  // holds, and no diff fails.
  const bool newer = RunUntil([&] { return Number(consensuskey::kValidAfter) >= validAfter + 2 * interval; }, 90);
  EXPECT_TRUE(newer) << "still at valid-after " << Number(consensuskey::kValidAfter) << " after " << validAfter;
  EXPECT_FALSE(CastTo<IProp>(Child(BH_ID("directory_downloads")))->Get(Value(BH_ID("last_bad_cons_diff"))).IsTrue());

  // A diff from an authority against the consensus we hold rebuilds the
  // authority's current document exactly, and the directory adopts it.
  bool applied = false;
  for (int attempt = 0; attempt < 5 && !applied; ++attempt) {
    const std::string held = Props()->Get(Value(BH_ID("consensus"))).CopyString();
    const std::string heldHash = Props()->Get(Value(BH_ID("consensus_hash"))).CopyString();
    const std::string dirPort = network_->DirPorts().at(static_cast<size_t>(attempt) % 3);
    const std::string diff = test::TorTestNetwork::Fetch(dirPort, "/tor/status-vote/current/consensus-microdesc",
                                                         "X-Or-Diff-From-Consensus: " + HexEncode(heldHash));
    const std::string full = test::TorTestNetwork::Fetch(dirPort, "/tor/status-vote/current/consensus-microdesc");
    if (!diff.starts_with("network-status-diff-version 1")) {
      std::this_thread::sleep_for(std::chrono::seconds(3));  // the same document: wait for the next one
      continue;
    }
    const ConsensusReply reply = ReadConsensusReply(diff, 0, heldHash, heldHash, held);
    ASSERT_EQ(reply.error, 0u);
    if (reply.text != full) continue;  // a newer consensus came out between the two requests
    const Value answer = CastTo<IMsg>(directory_.Get())->Handle(Value(BH_ID("got_consensus")), Value(reply.text));
    EXPECT_EQ(answer.ToInt64Or(-1), 0);
    applied = true;
  }
  EXPECT_TRUE(applied) << "no diff matched the authority's consensus";
}

std::string UpperHex(std::string hex) {
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

// Our onion-service directory ring against the one tor's onion host uses:
// for a descriptor whose blinded key we compute as tor did, the first
// replica's directories are the four that follow its position on tor's
// own ring (the positions tor logged for each directory).
TEST_F(DirectoryTorTest, RingMatchesTheOnionHostsDirectories) {
  ASSERT_NO_FATAL_FAILURE(StartAndAwaitRelays());
  const auto [publicKey, secretKey] = network_->OnionHostKeys();
  ASSERT_EQ(publicKey.size(), 32u) << network_->Logs();
  OnionDirectory* directory = static_cast<OnionDirectory*>(CastTo<IOnionDirectory>(directory_.Get()));
  std::string report;
  bool matched = false;
  // The shared random value may first appear while this runs: then the two
  // sides briefly disagree, and the comparison is made again.
  for (int attempt = 0; attempt < 8 && !matched; ++attempt) {
    if (attempt != 0) RunUntil([] { return false; }, 5);
    std::vector<test::TorTestNetwork::Upload> uploads = network_->OnionHostUploads();
    if (uploads.size() < kRouters) {
      report = "the onion host has not uploaded yet";
      continue;
    }
    Value periods;
    JobCancel cancel;
    Soon([&] {
      cancel = directory->RequestUploadHsDirs(publicKey, secretKey, nullptr, [&](const Value& result, const Value&) {
        periods = result;
        Quit();
      });
    });
    NetLoopTest::RunLoop();
    const uint64_t length = Number(BH_ID("time_period_length"));
    for (const Value& entry : periods.GetList()) {
      const PropertyMap& period = entry.GetMap();
      const std::string blinded = period.GetById(BH_ID("blind_pubkey")).CopyString();
      const uint64_t tp = period.GetById(BH_ID("time_period")).ToUInt64Or(0);
      // tor's ring as it last uploaded this descriptor: directory by position.
      std::map<std::string, std::string> ring;
      for (const auto& upload : uploads) {
        if (UpperHex(upload.blindedKey) != UpperHex(HexEncode(blinded))) continue;
        for (auto it = ring.begin(); it != ring.end();) it = it->second == upload.fingerprint ? ring.erase(it) : ++it;
        ring[UpperHex(upload.index)] = UpperHex(upload.fingerprint);
      }
      if (ring.size() != kRouters) {
        report += "\nno upload of blinded key " + HexEncode(blinded) + " for period " + std::to_string(tp);
        continue;
      }
      const std::string position =
          UpperHex(HexEncode(Sha3_256("store-at-idx" + blinded + BigEndian64(1) + BigEndian64(length) + BigEndian64(tp))));
      std::vector<std::string> expected;
      auto it = ring.lower_bound(position);
      for (int i = 0; i < 4; ++i, ++it) {
        if (it == ring.end()) it = ring.begin();
        expected.push_back(it->second);
      }
      std::vector<std::string> ours;
      const ValueList& replicas = period.GetById(BH_ID("replicas")).GetList();
      if (!replicas.empty()) {
        for (const PropertyMap& target : replicas.front().GetMapList())
          ours.push_back(UpperHex(HexEncode(target.GetById(dirkey::kIdHash).GetString())));
      }
      if (ours == expected) {
        matched = true;
        break;
      }
      report += "\nperiod " + std::to_string(tp) + ": our first replica differs from tor's";
    }
  }
  EXPECT_TRUE(matched) << report;
}

}  // namespace
}  // namespace bh
