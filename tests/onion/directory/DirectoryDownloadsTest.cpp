// The certificate and consensus downloads against a scripted directory
// port serving the documents saved from a private tor network.
#include "onion/directory/DirectoryDownloadCerts.h"
#include "onion/directory/DirectoryDownloadConsensus.h"
#include "onion/directory/DirectoryDownloadMicrodescs.h"
#include "onion/directory/DirectoryDownloads.h"
#include "onion/directory/DirectoryRequest.h"
#include "crypto/Digest.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/ISetup.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/ServiceRegistry.h"
#include "onion/OnionErrors.h"
#include "onion/directory/AuthorityCertificate.h"
#include "onion/directory/ConsensusDocument.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/directory/OnionDirectory.h"
#include "tests/net/NetTestSupport.h"
#include "tests/net/http/client/ClientTestSupport.h"
#include "tests/onion/support/TestnetFixtures.h"

namespace bh {
namespace {

std::vector<std::string> TestnetIdHashes() {
  const std::string bundle = test::ReadTestnetFixture("authority-certs.txt");
  std::vector<std::string> out;
  for (size_t at = bundle.find("\nfingerprint "); at != std::string::npos; at = bundle.find("\nfingerprint ", at + 1)) {
    out.push_back(HexDecode(bundle.substr(at + 13, 40)));
  }
  return out;
}

class DirectoryDownloadsTest : public test::NetLoopTest {
 protected:
  DirectoryDownloadsTest() : list_(TestnetIdHashes()) {
    onionerr::RegisterOnionErrorTexts();
    CreatedObject made = MakeObject<OnionDirectory>(PropertyMap(), ConstructionStack{});
    CastTo<ISetup>(made.object.Get())->Finish(std::move(made.remaining), ConstructionStack{});
    directory_ = made.object;
    PropertyMap properties;
    properties.SetById(dirkey::kType, Value(BH_ID("directory_downloads")));
    downloads_ = ContainerObject::Create(std::move(properties), ConstructionStack{directory_});
  }
  ~DirectoryDownloadsTest() override {
    CastTo<ISetup>(directory_.Get())->Destroy(PropertyMap());
    Soon([this] { Soon([this] { Quit(); }); });
    RunLoop();
  }

  // Runs one download from `server` until it stops (bounded in real time).
  InterfacePtr<IObj> Download(const PackedAddress& server, uint32_t type = BH_ID("directory_download_certs")) {
    PropertyMap properties;
    properties.SetById(dirkey::kType, Value(type));
    properties.SetById(dirkey::kLocation4, Value(std::string(server)));
    const ConstructionStack stack{downloads_};
    CreatedObject made = type == BH_ID("directory_download_certs")
                             ? MakeObject<DirectoryDownloadCerts>(std::move(properties), stack)
                             : MakeObject<DirectoryDownloadConsensus>(std::move(properties), stack);
    CastTo<ISetup>(made.object.Get())->Finish(std::move(made.remaining), stack);
    IProp* download = CastTo<IProp>(made.object.Get());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::function<void()> check = [&] {
      if (!download->Get(Value(BH_ID("running"))).IsTrue() || std::chrono::steady_clock::now() > deadline) {
        Quit();
        return;
      }
      Soon(check);
    };
    Soon([&] {
      download->Set(Value(BH_ID("running")), Value(int32_t{1}));
      EXPECT_TRUE(download->Get(Value(dirkey::kDStatus)).GetString().starts_with("Downloading "));
      clock->AdvanceMilliseconds(100);
      Soon(check);
    });
    RunLoop();
    return made.object;
  }
  int Certified() {
    IChildList* list = CastTo<IChildList>(
        FindChildByValue(CastTo<IChildList>(directory_.Get()), Value(BH_ID("directory_authorities")), Value(dirkey::kType)));
    int n = 0;
    for (const auto& a : list->Data()) n += CastTo<IProp>(a.Get())->Get(Value(authkey::kSigningPubKey)).IsTrue();
    return n;
  }

  // Relay rows that lack a microdescriptor, one for the digest of each text.
  std::vector<InterfacePtr<IObj>> DueRows(const std::vector<std::string>& texts) {
    IObj* table = static_cast<OnionDirectory*>(CastTo<IOnionDirectory>(directory_.Get()))->RelayTable();
    std::vector<InterfacePtr<IObj>> rows;
    for (const std::string& text : texts) {
      PropertyMap properties;
      properties.SetById(dirkey::kType, Value(dirkey::kEntry));
      properties.SetById(dirkey::kMdHash, Value(Sha256(text)));
      rows.push_back(CreateObject(*ServiceRegistry::GetFactory(service::kTor), std::move(properties),
                                  ConstructionStack{InterfacePtr<IObj>(table)}));
    }
    return rows;
  }
  static int Stored(const std::vector<InterfacePtr<IObj>>& rows) {
    int n = 0;
    for (const auto& row : rows) n += !CastTo<IProp>(row.Get())->Get(Value(dirkey::kMd)).GetString().empty();
    return n;
  }
  // One microdescriptor download from `server`, run until its first reply
  // has been dealt with: the download has ended or waits in standby
  // (bounded in real time).
  InterfacePtr<IObj> DownloadMicrodescs(test::ScriptedServer& server) {
    PropertyMap properties;
    properties.SetById(dirkey::kLocation4, Value(std::string(server.Address())));
    const ConstructionStack stack{downloads_};
    CreatedObject made = MakeObject<DirectoryDownloadMicrodescs>(std::move(properties), stack);
    CastTo<ISetup>(made.object.Get())->Finish(std::move(made.remaining), stack);
    IProp* download = CastTo<IProp>(made.object.Get());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::function<void()> check = [&] {
      const bool dealtWith = !download->Get(Value(BH_ID("running"))).IsTrue() ||
                             download->Get(Value(dirkey::kDStatus)).GetString() == "Standby";
      if ((!server.Requests().empty() && dealtWith) || std::chrono::steady_clock::now() > deadline) {
        Quit();
        return;
      }
      Soon(check);
    };
    Soon([&] {
      download->Set(Value(BH_ID("running")), Value(int32_t{1}));
      EXPECT_EQ(download->Get(Value(dirkey::kDStatus)).GetString(), "Downloading microdescs");
      clock->AdvanceMilliseconds(600);
      Soon(check);
    });
    RunLoop();
    return made.object;
  }
  static constexpr const char* kHead = "HTTP/1.0 200 OK\r\n\r\n";

  test::ScopedAuthorityList list_;
  InterfacePtr<IObj> directory_;
  InterfacePtr<IObj> downloads_;
};

TEST_F(DirectoryDownloadsTest, BundleReachesTheAuthorities) {
  const std::string bundle = test::ReadTestnetFixture("authority-certs.txt");
  test::ScriptedServer server([&](const test::SeenRequest&) {
    return test::ScriptedServer::Answer("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(bundle.size()) +
                                        "\r\n\r\n" + bundle);
  });
  InterfacePtr<IObj> download = Download(server.Address());
  IProp* props = CastTo<IProp>(download.Get());
  EXPECT_EQ(props->Get(Value(BH_ID("running"))), Value(int32_t{0}));
  EXPECT_EQ(props->Get(Value(dirkey::kDStatus)).GetString(), "Complete");
  EXPECT_EQ(Certified(), 3);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_TRUE(server.Requests()[0].head.starts_with("GET /tor/keys/all.z HTTP/1.0\r\n"));
  // Started and stopped orders: bit 63 while running, inverted after.
  EXPECT_EQ(props->Get(Value(BH_ID("order"))).ToUInt64Or(0), ~uint64_t{2});
}

TEST_F(DirectoryDownloadsTest, FailuresAreKept) {
  test::ScriptedServer server(
      [&](const test::SeenRequest&) { return test::ScriptedServer::Answer("HTTP/1.0 503 Busy\r\n\r\n"); });
  InterfacePtr<IObj> download = Download(server.Address());
  IProp* props = CastTo<IProp>(download.Get());
  EXPECT_TRUE(props->Get(Value(BH_ID("running"))).IsEmpty());
  EXPECT_EQ(static_cast<uint32_t>(props->Get(Value(BH_ID("error"))).ToInt64Or(0)), onionerr::kBadResponse);
  EXPECT_EQ(Certified(), 0);
  CastTo<ISetup>(download.Get())->Destroy(PropertyMap());
  EXPECT_EQ(props->Get(Value(BH_ID("running"))), Value(uint32_t{0}));
}

TEST_F(DirectoryDownloadsTest, ConsensusThenDiffThenUnchanged) {
  // The authorities first, from their bundle.
  const std::string bundle = test::ReadTestnetFixture("authority-certs.txt");
  ASSERT_EQ(CastTo<IMsg>(directory_.Get())->Handle(Value(BH_ID("got_certs")), Value(bundle)).ToInt32Or(-1), 0);
  ASSERT_EQ(Certified(), 3);
  const std::string consensus = test::ReadTestnetFixture("consensus.txt");
  const std::string diff = test::ReadTestnetFixture("consensus-diff.txt");
  std::vector<std::string> replies = {
      "HTTP/1.0 200 OK\r\n\r\n" + consensus, "HTTP/1.0 200 OK\r\n\r\n" + diff, "HTTP/1.0 304 Not modified\r\n\r\n",
      "HTTP/1.0 200 OK\r\n\r\n" + diff, "HTTP/1.0 200 OK\r\n\r\n" + diff, "HTTP/1.0 404 Gone\r\n\r\n"};
  std::atomic<size_t> next{0};
  test::ScriptedServer server([&](const test::SeenRequest&) { return test::ScriptedServer::Answer(replies[next++]); });
  IProp* directory = CastTo<IProp>(directory_.Get());
  IProp* list = CastTo<IProp>(downloads_.Get());
  struct Step {
    const char* name;
    const char* status;
    bool diffHeader;
  };
  const Step steps[] = {
      {"whole document", "Complete", false},
      {"diff against it", "Complete", true},
      {"unchanged", "Complete", true},
      {"diff no longer fitting", "Bad diff", true},
      {"second bad diff", "Bad diff", true},
      {"whole document asked for", "Bad response", false},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].name);
    InterfacePtr<IObj> download = Download(server.Address(), BH_ID("directory_download_consensus"));
    IProp* props = CastTo<IProp>(download.Get());
    EXPECT_TRUE(props->Get(Value(dirkey::kDStatus)).GetString().starts_with(steps[i].status))
        << props->Get(Value(dirkey::kDStatus)).GetString();
    ASSERT_EQ(server.Requests().size(), i + 1);
    EXPECT_EQ(server.Requests()[i].HasHeaderName("X-Or-Diff-From-Consensus"), steps[i].diffHeader);
    if (i == 0) {
      EXPECT_EQ(directory->Get(Value(BH_ID("consensus"))).GetString(), consensus);
    } else if (i == 1) {
      EXPECT_EQ(directory->Get(Value(consensuskey::kValidAfter)).ToUInt64Or(0), ParseUtcDateTime("2026-12-17 05:37:40"));
    } else if (i == 3) {
      EXPECT_TRUE(list->Get(Value(BH_ID("last_bad_cons_diff2"))).IsEmpty());
    }
  }
  EXPECT_FALSE(list->Get(Value(BH_ID("last_bad_cons_diff2"))).IsEmpty());
}

TEST_F(DirectoryDownloadsTest, MicrodescriptorBatch) {
  // Twelve relays lack their microdescriptor; the server knows ten.
  std::vector<std::string> texts;
  for (int i = 0; i < 12; ++i) texts.push_back("onion-key\nntor-onion-key key" + std::to_string(i) + "\n");
  const std::vector<InterfacePtr<IObj>> rows = DueRows(texts);
  std::string reply = "noise before the first\n";
  for (int i = 0; i < 10; ++i) reply += texts[static_cast<size_t>(i)];
  test::ScriptedServer server([&](const test::SeenRequest&) { return test::ScriptedServer::Answer(kHead + reply); });

  InterfacePtr<IObj> download = DownloadMicrodescs(server);
  ASSERT_EQ(Stored(rows), 10);
  EXPECT_EQ(CastTo<IProp>(rows[0].Get())->Get(Value(dirkey::kMd)).GetString(), texts[0]);
  EXPECT_TRUE(CastTo<IProp>(rows[0].Get())->Get(Value(dirkey::kNextAttemptTime)).IsEmpty());
  // The two missing relays are backed off; too few are due for another batch.
  for (size_t i : {size_t{10}, size_t{11}}) {
    IProp* row = CastTo<IProp>(rows[i].Get());
    EXPECT_EQ(row->Get(Value(dirkey::kRetryAttemptCount)).ToUInt32Or(0), 1u);
    EXPECT_GE(row->Get(Value(dirkey::kNextAttemptTime)).ToUInt64Or(0), UnixTimeNow() + 3);
  }
  IProp* props = CastTo<IProp>(download.Get());
  EXPECT_EQ(props->Get(Value(dirkey::kDStatus)).GetString(), "Standby");
  ASSERT_EQ(server.Requests().size(), 1u);
  std::vector<std::string> digests;
  for (const std::string& text : texts) digests.push_back(Sha256(text));
  std::sort(digests.begin(), digests.end());
  const std::string line = MicrodescRequestText(server.Address(), digests);
  EXPECT_EQ(server.Requests()[0].head + "\r\n\r\n", line.substr(0, line.size()));
  CastTo<ISetup>(download.Get())->Destroy(PropertyMap());
}

// Whether a reply lets the download go on to its next batch at once: only
// when it brought more than half of the batch and the batch was larger than
// ten and than the missing count plus five.
TEST_F(DirectoryDownloadsTest, MicrodescriptorRepliesDecideWhetherTheNextBatchStarts) {
  const struct {
    size_t batch;
    size_t answered;
    bool goesOn;
  } cases[] = {{10, 10, false}, {11, 11, true}, {11, 5, false}, {500, 250, false}, {500, 251, true}};
  for (size_t n = 0; n < std::size(cases); ++n) {
    const auto& c = cases[n];
    std::vector<std::string> texts;
    for (size_t i = 0; i < c.batch; ++i)
      texts.push_back("onion-key\nntor-onion-key case" + std::to_string(n) + "-" + std::to_string(i) + "\n");
    const std::vector<InterfacePtr<IObj>> rows = DueRows(texts);
    std::string reply;
    for (size_t i = 0; i < c.answered; ++i) reply += texts[i];
    test::ScriptedServer server([&](const test::SeenRequest&) { return test::ScriptedServer::Answer(kHead + reply); });
    InterfacePtr<IObj> download = DownloadMicrodescs(server);
    EXPECT_EQ(Stored(rows), static_cast<int>(c.answered)) << c.batch << "/" << c.answered;
    // Going on, it finds the rest backed off and waits in standby.
    IProp* props = CastTo<IProp>(download.Get());
    EXPECT_EQ(props->Get(Value(BH_ID("running"))).IsTrue(), c.goesOn) << c.batch << "/" << c.answered;
    EXPECT_EQ(server.Requests().size(), 1u);
    CastTo<ISetup>(download.Get())->Destroy(PropertyMap());
  }
}

// A microdescriptor is the exact bytes the server sent, hashed with its own
// line ends; a line ends at "\n", "\r" or "\r\n".
TEST_F(DirectoryDownloadsTest, MicrodescriptorsAreHashedWithTheLineEndsTheyCameWith) {
  const std::vector<std::string> texts = {
      "onion-key\r\nntor-onion-key crlf\r\n",   // served as hashed
      "onion-key\rntor-onion-key cr\r",         // lone CRs end lines too
      "onion-key\r\nntor-onion-key lf\r\n",     // served with "\n" ends below
      "onion-key\nntor-onion-key a\n", "onion-key\nntor-onion-key b\n", "onion-key\nntor-onion-key c\n"};
  const std::vector<InterfacePtr<IObj>> rows = DueRows(texts);
  const std::string reply = texts[0] + texts[1] + "onion-key\nntor-onion-key lf\n" + texts[3] + texts[4] + texts[5];
  test::ScriptedServer server([&](const test::SeenRequest&) { return test::ScriptedServer::Answer(kHead + reply); });
  InterfacePtr<IObj> download = DownloadMicrodescs(server);
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(CastTo<IProp>(rows[i].Get())->Get(Value(dirkey::kMd)).GetString(), i == 2 ? "" : texts[i]) << i;
  }
  CastTo<ISetup>(download.Get())->Destroy(PropertyMap());
}

TEST_F(DirectoryDownloadsTest, SchedulerBootstrapsFromAuthoritiesAndPrunes) {
  PropertyMap properties;
  properties.SetById(dirkey::kType, Value(BH_ID("directory_downloads")));
  const ConstructionStack stack{directory_};
  CreatedObject made = MakeObject<DirectoryDownloads>(std::move(properties), stack);
  CastTo<ISetup>(made.object.Get())->Finish(std::move(made.remaining), stack);
  auto* scheduler = dynamic_cast<DirectoryDownloads*>(made.object.Get());
  ASSERT_NE(scheduler, nullptr);
  IChildList* children = CastTo<IChildList>(made.object.Get());
  auto types = [&] {
    std::vector<std::string> out;
    for (const auto& child : children->Data()) {
      const uint32_t type = CastTo<IProp>(child.Get())->Get(Value(dirkey::kType)).AsUInt32();
      out.push_back(type == BH_ID("directory_download_certs") ? "certs" : type == BH_ID("directory_download_consensus") ? "consensus" : "other");
    }
    return out;
  };
  // No relays and no certificates: both from authorities.
  scheduler->Tick();
  EXPECT_EQ(types(), (std::vector<std::string>{"certs", "consensus"}));
  IProp* consensus = CastTo<IProp>(children->Data()[1].Get());
  EXPECT_TRUE(consensus->Get(Value(BH_ID("is_dir_auth"))).IsTrue());
  EXPECT_EQ(PackedPort(consensus->Get(Value(dirkey::kLocation4)).CopyString()) / 10, 900);
  // Two seconds later every authority counts as just tried by one of them.
  clock->AdvanceMilliseconds(2000);
  scheduler->Tick();
  EXPECT_EQ(types().size(), 2u);
  // Stopped downloads go a minute after they stopped, not before.
  for (const auto& child : children->Data()) CastTo<IProp>(child.Get())->Set(Value(BH_ID("running")), Value());
  auto stopped = [&] {
    int n = 0;
    for (const auto& child : children->Data()) n += !CastTo<IProp>(child.Get())->Get(Value(BH_ID("running"))).IsTrue();
    return n;
  };
  clock->AdvanceMilliseconds(60'000);
  scheduler->Tick();
  EXPECT_EQ(stopped(), 2);
  // Meanwhile the authorities not yet tried get their turn.
  EXPECT_EQ(types().size(), 4u);
  clock->AdvanceMilliseconds(1);
  scheduler->Tick();
  EXPECT_EQ(stopped(), 0);
  CastTo<ISetup>(made.object.Get())->Destroy(PropertyMap());
  EXPECT_EQ(children->Count(), 0);
}

TEST(DirectoryDownloadMicrodescsTest, BackOff) {
  const std::pair<uint32_t, uint64_t> table[] = {{0, 3}, {1, 3}, {2, 60}, {3, 300}, {4, 600}, {5, 3600}, {6, 86400}, {9, 86400}};
  for (const auto& [n, base] : table) {
    EXPECT_EQ(DirectoryDownloadMicrodescs::BackOffSeconds(n, 0), base);
    EXPECT_LT(DirectoryDownloadMicrodescs::BackOffSeconds(n, 0xFFFFFFFF), base + 20);
  }
}

}  // namespace
}  // namespace bh
