// Authority key certificates and the adoption of signed consensus texts
// by the directory, on a manual wall clock.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text/BaseEncoding.h"
#include "base/text/HexEncode.h"
#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/ISetup.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/ServiceRegistry.h"
#include "core/time/Clock.h"
#include "core/usage/UsageCounters.h"
#include "core/usage/UsageTag.h"
#include "net/address/PackedAddress.h"
#include "onion/OnionErrors.h"
#include "onion/OnionTestNetwork.h"
#include "onion/directory/AuthorityCertificate.h"
#include "onion/directory/ConsensusDiff.h"
#include "onion/directory/ConsensusDocument.h"
#include "onion/directory/DirectoryAuthorities.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/directory/OnionDirectory.h"
#include "platform/ClockSource.h"
#include "tests/onion/support/DirectoryDocuments.h"
#include "tests/onion/support/TestnetFixtures.h"

namespace bh {
namespace {

constexpr uint64_t kNow = 1704114000;  // 2024-01-01 13:00:00 UTC

class ClockedTest : public ::testing::Test {
 protected:
  ClockedTest() {
    clock_.SetWallSeconds(kNow);
    platform::SetClockSource(&clock_);
    ResetClockState();
  }
  ~ClockedTest() override {
    platform::SetClockSource(nullptr);
    ResetClockState();
  }
  void SetNow(uint64_t seconds) {
    clock_.SetWallSeconds(seconds);
    ResetClockState();
  }
  platform::ManualClockSource clock_;
};

InterfacePtr<IObj> MakeAuthority(const test::TestAuthority& a, IObj* list = nullptr) {
  PropertyMap properties;
  properties.SetById(dirkey::kIdHash, Value(a.idhash()));
  return ContainerObject::Create(std::move(properties),
                                 list ? ConstructionStack{InterfacePtr<IObj>(list)} : ConstructionStack{});
}

// The directory's authority objects, in list order.
ObjectList AuthoritiesOf(IObj* directory) {
  IChildList* list = CastTo<IChildList>(
      FindChildByValue(CastTo<IChildList>(directory), Value(BH_ID("directory_authorities")), Value(dirkey::kType)));
  return list != nullptr ? list->Data() : ObjectList();
}

int32_t SendCert(IObj* authority, const std::string& text) {
  return CastTo<IMsg>(authority)->Handle(Value(BH_ID("on_cert")), Value(text)).ToInt32Or(-1);
}

std::vector<std::string> TestIdHashes() {
  std::vector<std::string> out;
  for (const test::TestAuthority& a : test::TestAuthorities()) out.push_back(a.idhash());
  return out;
}

using AuthorityCertificateTest = ClockedTest;

TEST_F(AuthorityCertificateTest, AcceptedAndKeptCertificates) {
  const test::TestAuthority& a = test::TestAuthorities()[0];
  InterfacePtr<IObj> authority = MakeAuthority(a);
  IProp* props = CastTo<IProp>(authority.Get());
  const std::string cert = a.Certificate(kNow - 100, kNow + 86400);
  ASSERT_TRUE(AuthorityCertParser(props, cert));
  EXPECT_EQ(props->Get(Value(authkey::kCertTime)).ToUInt64Or(0), kNow - 100);
  EXPECT_EQ(props->Get(Value(authkey::kCertExpTime)).ToUInt64Or(0), kNow + 86400);
  EXPECT_EQ(props->Get(Value(authkey::kSigningPubKey)).GetString(), a.signing.der);
  // The same certificate again replaces it; an older one does not.
  EXPECT_TRUE(AuthorityCertParser(props, cert));
  EXPECT_FALSE(AuthorityCertParser(props, a.Certificate(kNow - 200, kNow + 86400)));
  // Unless the kept one claims to come from more than two days ahead.
  props->Set(Value(authkey::kCertTime), Value(static_cast<unsigned long long>(kNow + 172801)));
  EXPECT_TRUE(AuthorityCertParser(props, a.Certificate(kNow - 200, kNow + 86400)));
  // Another authority's certificate never fits this one.
  EXPECT_FALSE(AuthorityCertParser(props, test::TestAuthorities()[1].Certificate(kNow, kNow + 86400)));
}

TEST_F(AuthorityCertificateTest, RejectedCertificates) {
  const test::TestAuthority& a = test::TestAuthorities()[0];
  const std::string good = a.Certificate(kNow - 1000, kNow + 86400);
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const size_t crossAt = good.find("dir-key-crosscert\n");
  const size_t certAt = good.find("dir-key-certification\n");
  std::string crossFirst = good.substr(0, good.find("dir-signing-key\n")) + good.substr(crossAt, certAt - crossAt);
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"lifetime of exactly 300 s", a.Certificate(kNow - 100, kNow + 200)},
      {"expired", a.Certificate(kNow - 90000, kNow - 1)},
      {"version 2", replaced("dir-key-certificate-version 3", "dir-key-certificate-version 2")},
      {"odd fingerprint", a.Certificate(kNow - 1000, kNow + 86400, "fingerprint ABC\n")},
      {"blank before BEGIN", replaced("dir-signing-key\n", "dir-signing-key\n\n")},
      {"trailing blank line", good + "\n"},
      {"crosscert before signing key", crossFirst},
      {"CR LF in key block", replaced("\n-----END RSA PUBLIC KEY-----\n", "\r\n-----END RSA PUBLIC KEY-----\r\n")},
      {"changed after signing", replaced("dir-key-expires", "dir-key-expires  ")},
      {"too long", std::string(kMaxAuthorityCertSize + 1 - good.size(), ' ') + good},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InterfacePtr<IObj> authority = MakeAuthority(a);
    EXPECT_FALSE(AuthorityCertParser(CastTo<IProp>(authority.Get()), c.text));
    EXPECT_TRUE(CastTo<IProp>(authority.Get())->Get(Value(authkey::kSigningPubKey)).IsEmpty());
  }
  // The other side of the lifetime limit, and a lower-case fingerprint.
  InterfacePtr<IObj> authority = MakeAuthority(a);
  EXPECT_TRUE(AuthorityCertParser(CastTo<IProp>(authority.Get()), a.Certificate(kNow - 100, kNow + 201)));
  EXPECT_TRUE(AuthorityCertParser(CastTo<IProp>(authority.Get()),
                                  a.Certificate(kNow - 100, kNow + 201, "fingerprint " + HexEncodeLower(a.idhash()) + "\n")));
}

// A directory with the five test authorities, all certified.
class ConsensusAdoptionTest : public ClockedTest {
 protected:
  ConsensusAdoptionTest() : list_(TestIdHashes()) {
    CreatedObject made = MakeObject<OnionDirectory>(PropertyMap(), ConstructionStack{});
    CastTo<ISetup>(made.object.Get())->Finish(std::move(made.remaining), ConstructionStack{});
    directory_ = made.object;
    const ObjectList authorities = AuthoritiesOf(directory_.Get());
    EXPECT_EQ(authorities.size(), test::TestAuthorities().size());
    for (size_t i = 0; i < authorities.size(); ++i) {
      EXPECT_EQ(SendCert(authorities[i].Get(), test::TestAuthorities()[i].Certificate(kNow - 3600, kNow + 30 * 86400)), 0);
      EXPECT_EQ(CastTo<IProp>(authorities[i].Get())->Get(Value(dirkey::kDStatus)).GetString(), "OK");
    }
  }
  ~ConsensusAdoptionTest() override { CastTo<ISetup>(directory_.Get())->Destroy(PropertyMap()); }

  OnionDirectory* Directory() { return static_cast<OnionDirectory*>(CastTo<IOnionDirectory>(directory_.Get())); }
  IProp* Props() { return CastTo<IProp>(directory_.Get()); }
  IChildList* Rows() { return CastTo<IChildList>(Directory()->RelayTable()); }

  static std::vector<const test::TestAuthority*> Signers(std::initializer_list<int> which) {
    std::vector<const test::TestAuthority*> out;
    for (int i : which) out.push_back(&test::TestAuthorities()[static_cast<size_t>(i)]);
    return out;
  }
  static std::string Relay(char md, const char* address) {
    return std::string("r n ") + Base64Encode(std::string(20, md)).substr(0, 27) + " 2024-01-01 00:00:00 " + address +
           " 9001 0\nm " + Base64Encode(std::string(32, md)).substr(0, 43) + "\ns Fast HSDir Running Stable\n";
  }
  static std::string Body(uint64_t validAfter, std::string relays, std::string extra = "") {
    return "network-status-version 3 microdesc\nvalid-after " + test::FormatUtc(validAfter) + "\nfresh-until " +
           test::FormatUtc(validAfter + 3600) + "\nvalid-until " + test::FormatUtc(validAfter + 3 * 3600) + "\n" +
           extra + relays;
  }
  uint32_t Adopt(const std::string& text) { return Directory()->ConsensusParser(text); }

  test::ScopedAuthorityList list_;
  InterfacePtr<IObj> directory_;
};

TEST_F(ConsensusAdoptionTest, MajorityOfAuthoritiesMustSign) {
  const std::string body = Body(kNow, Relay('a', "1.1.1.1"));
  struct Case {
    const char* name;
    std::vector<const test::TestAuthority*> signers;
    uint32_t expected;
  };
  const Case cases[] = {
      {"two of five", Signers({0, 1}), onionerr::kNoConsensusSignature},
      {"one authority three times", Signers({2, 2, 2}), onionerr::kNoConsensusSignature},
      {"three of five", Signers({0, 3, 4}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Adopt(test::SignConsensus(body, c.signers)), c.expected);
  }
  EXPECT_EQ(Rows()->Count(), 1);
  EXPECT_EQ(Props()->Get(Value(BH_ID("consensus_hash"))).GetString().size(), 32u);

  // Signatures of another document's signed part count nothing.
  std::string forged = test::SignConsensus(Body(kNow + 3600, Relay('b', "1.1.1.2")), Signers({0, 1, 2}));
  forged.replace(forged.find("1.1.1.2"), 7, "1.1.1.3");
  EXPECT_EQ(Adopt(forged), onionerr::kNoConsensusSignature);
}

TEST_F(ConsensusAdoptionTest, ExpiredAuthorityCertificatesCountNothing) {
  const std::string text = test::SignConsensus(Body(kNow + 20 * 86400, Relay('a', "1.1.1.1")), Signers({0, 1, 2}));
  CastTo<IProp>(AuthoritiesOf(directory_.Get())[0].Get())
      ->Set(Value(authkey::kCertExpTime), Value(static_cast<unsigned long long>(kNow + 20 * 86400)));
  SetNow(kNow + 20 * 86400 + 60);
  EXPECT_EQ(Adopt(text), onionerr::kNoConsensusSignature);
}

TEST_F(ConsensusAdoptionTest, FreshnessRules) {
  const auto signers = Signers({0, 1, 2});
  // Valid until 16:00: a replay after that is refused whatever its signatures.
  const std::string stale = test::SignConsensus(Body(kNow, Relay('a', "1.1.1.1")), signers);
  SetNow(kNow + 3 * 3600);
  EXPECT_EQ(Adopt(stale), onionerr::kOldConsensus);
  EXPECT_EQ(Rows()->Count(), 0);
  SetNow(kNow);
  ASSERT_EQ(Adopt(stale), 0u);
  const uint64_t t1 = UnixTimeNow();

  struct Step {
    const char* name;
    int64_t validAfterShift;
    uint32_t expected;
    bool adopted;
  };
  const Step steps[] = {
      {"an hour older: times move only", -3600, 0, false},
      {"six hours older", -6 * 3600, onionerr::kOldConsensus, false},
      {"an hour newer", 3600, 0, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const uint64_t before = Props()->Get(Value(consensuskey::kValidAfter)).ToUInt64Or(0);
    const uint64_t va = kNow + static_cast<uint64_t>(s.validAfterShift);
    EXPECT_EQ(Adopt(test::SignConsensus(Body(va, Relay('a', "1.1.1.1")), signers)), s.expected);
    EXPECT_EQ(Props()->Get(Value(consensuskey::kValidAfter)).ToUInt64Or(0), s.adopted ? va : before);
  }
  // Held valid-after two days ahead does not block an older document.
  Props()->Set(Value(consensuskey::kValidAfter), Value(static_cast<unsigned long long>(kNow + 2 * 86400)));
  EXPECT_EQ(Adopt(stale), 0u);
  EXPECT_EQ(Props()->Get(Value(consensuskey::kValidAfter)).ToUInt64Or(0), kNow);
  EXPECT_EQ(Props()->Get(Value(BH_ID("consensus_time_prev2"))).ToUInt64Or(0), t1);
}

TEST_F(ConsensusAdoptionTest, RowsAreKeptByMicrodescriptorDigest) {
  const auto signers = Signers({0, 1, 2});
  ASSERT_EQ(Adopt(test::SignConsensus(Body(kNow, Relay('a', "1.1.1.1") + Relay('b', "1.1.1.2")), signers)), 0u);
  ASSERT_EQ(Rows()->Count(), 2);
  InterfacePtr<IObj> kept(Rows()->Data()[0]);
  CastTo<IProp>(kept.Get())->Set(Value(BH_ID("note")), Value("mine"));
  ASSERT_EQ(Adopt(test::SignConsensus(Body(kNow + 3600, Relay('a', "1.1.1.9") + Relay('c', "1.1.1.3")), signers)), 0u);
  ASSERT_EQ(Rows()->Count(), 2);
  EXPECT_EQ(Rows()->Data()[0].Get(), kept.Get());
  EXPECT_EQ(CastTo<IProp>(kept.Get())->Get(Value(BH_ID("note"))).GetString(), "mine");
  EXPECT_EQ(CastTo<IProp>(kept.Get())->Get(Value(dirkey::kLocation4)).GetString(),
            std::string("\x01\x01\x01\x09\x23\x29", 6));
  EXPECT_EQ(CastTo<IProp>(Rows()->Data()[1].Get())->Get(Value(dirkey::kMdHash)).GetString(), std::string(32, 'c'));
}

TEST_F(ConsensusAdoptionTest, TimePeriodValues) {
  const auto signers = Signers({0, 1, 2});
  const std::string srvPrev = Base64Encode(std::string(32, 'p'));
  const std::string srvCur = Base64Encode(std::string(32, 'c'));
  const std::string both = "shared-rand-previous-value 9 " + srvPrev + "\nshared-rand-current-value 9 " + srvCur + "\n";
  const uint64_t day = 1704067200;  // 2024-01-01 00:00 UTC
  struct Case {
    const char* name;
    uint64_t validAfter;
    std::string extra;
    uint32_t length, period, newSrv;
    std::string srv;
  };
  const Case cases[] = {
      {"13:00, default length", day + 13 * 3600, both, 1440, 19723, 0, std::string(32, 'c')},
      {"next day 01:00", day + 86400 + 3600, both, 1440, 19723, 1, std::string(32, 'p')},
      {"interval 3 is used as 5", day + 2 * 86400, both + "params hsdir_interval=3\n", 5,
       static_cast<uint32_t>(((day + 2 * 86400) / 60 - 720) / 5), 0, std::string(32, 'c')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetNow(c.validAfter + 60);
    ASSERT_EQ(Adopt(test::SignConsensus(Body(c.validAfter, Relay('a', "1.1.1.1"), c.extra), signers)), 0u);
    EXPECT_EQ(Props()->Get(Value(BH_ID("time_period_length"))).ToUInt32Or(0), c.length);
    EXPECT_EQ(Props()->Get(Value(BH_ID("time_period"))).ToUInt32Or(0), c.period);
    EXPECT_EQ(Props()->Get(Value(BH_ID("new_srv_count"))).ToUInt32Or(9), c.newSrv);
    EXPECT_EQ(Props()->Get(Value(BH_ID("time_period_srv"))).GetString(), c.srv);
  }
  // Without shared random values the fallback value of the period is used.
  const uint64_t va = day + 5 * 86400 + 13 * 3600;
  SetNow(va + 60);
  ASSERT_EQ(Adopt(test::SignConsensus(Body(va, Relay('a', "1.1.1.1")), signers)), 0u);
  EXPECT_TRUE(Props()->Get(Value(consensuskey::kHsDirInterval)).IsEmpty());
  const uint32_t period = Props()->Get(Value(BH_ID("time_period"))).ToUInt32Or(0);
  EXPECT_EQ(Props()->Get(Value(BH_ID("time_period_srv"))).GetString(),
            Sha3_256("shared-random-disaster" + std::string("\0\0\0\0\0\0\x05\xa0", 8) +
                     std::string(4, '\0') + std::string{char(period >> 24), char(period >> 16), char(period >> 8), char(period)}));
}

TEST_F(ConsensusAdoptionTest, SizeLimitsAndMessage) {
  EXPECT_EQ(Adopt(""), onionerr::kBadConsensusSize);
  EXPECT_EQ(Adopt(std::string(kMaxConsensusSize + 1, 'x')), onionerr::kBadConsensusSize);
  EXPECT_EQ(Adopt(std::string(kMaxConsensusSize, 'x')), onionerr::kNoConsensusSignature);
  const std::string text = test::SignConsensus(Body(kNow, Relay('a', "1.1.1.1")), Signers({0, 1, 2}));
  EXPECT_EQ(CastTo<IMsg>(directory_.Get())->Handle(Value(BH_ID("got_consensus")), Value(text)).ToInt32Or(-1), 0);
  EXPECT_EQ(Props()->Get(Value(BH_ID("consensus"))).GetString(), text);
}

}  // namespace
}  // namespace bh

namespace bh {
namespace {

class TestnetDocumentsTest : public ClockedTest {
 protected:
  TestnetDocumentsTest() {
    consensus_ = test::ReadTestnetFixture("consensus.txt");
    diff_ = test::ReadTestnetFixture("consensus-diff.txt");
    const std::string bundle = test::ReadTestnetFixture("authority-certs.txt");
    std::vector<std::string> idhashes;
    for (size_t at = bundle.find("dir-key-certificate-version"); at != std::string::npos;) {
      const size_t next = bundle.find("dir-key-certificate-version", at + 1);
      certs_.push_back(bundle.substr(at, next == std::string::npos ? std::string::npos : next - at));
      const size_t fingerprint = certs_.back().find("fingerprint ") + 12;
      idhashes.push_back(HexDecode(certs_.back().substr(fingerprint, 40)));
      at = next;
    }
    list_ = std::make_unique<test::ScopedAuthorityList>(idhashes);
    SetNow(ParseUtcDateTime("2026-12-17 05:37:31"));
    CreatedObject made = MakeObject<OnionDirectory>(PropertyMap(), ConstructionStack{});
    CastTo<ISetup>(made.object.Get())->Finish(std::move(made.remaining), ConstructionStack{});
    directory_ = made.object;
    listed_ = AuthoritiesOf(directory_.Get());
  }
  ~TestnetDocumentsTest() override { CastTo<ISetup>(directory_.Get())->Destroy(PropertyMap()); }

  // Every authority is listed from the start; `i` gets its certificate.
  bool Certify(size_t i) {
    SendCert(listed_[i].Get(), certs_[i]);
    return CastTo<IProp>(listed_[i].Get())->Get(Value(authkey::kSigningPubKey)).IsTrue();
  }
  uint32_t Adopt(const std::string& text) {
    return static_cast<OnionDirectory*>(CastTo<IOnionDirectory>(directory_.Get()))->ConsensusParser(text);
  }
  IProp* Props() { return CastTo<IProp>(directory_.Get()); }

  std::string consensus_;
  std::string diff_;
  std::vector<std::string> certs_;
  std::unique_ptr<test::ScopedAuthorityList> list_;
  InterfacePtr<IObj> directory_;
  ObjectList listed_;
};

TEST_F(TestnetDocumentsTest, CertificatesConsensusAndDiff) {
  ASSERT_EQ(certs_.size(), 3u);
  ASSERT_EQ(listed_.size(), 3u);
  ASSERT_TRUE(Certify(0));
  EXPECT_EQ(Adopt(consensus_), onionerr::kNoConsensusSignature);  // one of three
  ASSERT_TRUE(Certify(1));
  ASSERT_TRUE(Certify(2));

  // Signed by all three, but replayed after its valid-until.
  SetNow(ParseUtcDateTime("2026-12-17 05:37:50"));
  EXPECT_EQ(Adopt(consensus_), onionerr::kOldConsensus);
  SetNow(ParseUtcDateTime("2026-12-17 05:37:31"));
  ASSERT_EQ(Adopt(consensus_), 0u);
  EXPECT_EQ(Props()->Get(Value(consensuskey::kValidAfter)).ToUInt64Or(0), ParseUtcDateTime("2026-12-17 05:37:30"));
  EXPECT_EQ(Props()->Get(Value(BH_ID("time_period_length"))).ToUInt32Or(0), 1440u);
  // The network's relays sit on loopback addresses, which a client refuses.
  const ConsensusFirstPass pass = ReadConsensusBody(consensus_);
  EXPECT_TRUE(pass.records.empty());

  // The diff names the held consensus by the digest of its signed part.
  const std::string held = Props()->Get(Value(BH_ID("consensus_hash"))).GetString();
  const ConsensusReply reply = ReadConsensusReply(diff_, 0, held, held, consensus_);
  ASSERT_EQ(reply.error, 0u);
  SetNow(ParseUtcDateTime("2026-12-17 05:37:41"));
  ASSERT_EQ(Adopt(reply.text), 0u);
  EXPECT_EQ(Props()->Get(Value(consensuskey::kValidAfter)).ToUInt64Or(0), ParseUtcDateTime("2026-12-17 05:37:40"));
  // A diff against a consensus no longer held is refused.
  EXPECT_EQ(ReadConsensusReply(diff_, 0, held, Props()->Get(Value(BH_ID("consensus_hash"))).GetString(), reply.text).error,
            onionerr::kDiffNotNeeded);
}

}  // namespace
}  // namespace bh

namespace bh {
namespace {

TEST_F(TestnetDocumentsTest, CertificateBundlesReachTheirAuthorities) {
  auto deliver = [&](const std::string& bundle) {
    return CastTo<IMsg>(directory_.Get())->Handle(Value(BH_ID("got_certs")), Value(bundle)).ToInt32Or(-1);
  };
  auto certified = [&] {
    int n = 0;
    for (const auto& authority : listed_) n += CastTo<IProp>(authority.Get())->Get(Value(authkey::kSigningPubKey)).IsTrue();
    return n;
  };
  EXPECT_EQ(static_cast<uint32_t>(deliver("")), onionerr::kInvalidAuthCertsSize);
  EXPECT_EQ(static_cast<uint32_t>(deliver(std::string(100'001, 'x'))), onionerr::kInvalidAuthCertsSize);
  EXPECT_TRUE(Props()->Get(Value(BH_ID("certs_time"))).IsEmpty());

  // A bundle cut inside its last certification delivers the others.
  const std::string bundle = test::ReadTestnetFixture("authority-certs.txt");
  EXPECT_EQ(deliver(bundle.substr(0, bundle.rfind("-----END SIGNATURE-----"))), 0);
  EXPECT_EQ(certified(), 2);
  EXPECT_EQ(Props()->Get(Value(BH_ID("certs_time"))).ToUInt64Or(0), UnixTimeNow());
  EXPECT_EQ(deliver(bundle), 0);
  EXPECT_EQ(certified(), 3);
  EXPECT_EQ(Adopt(consensus_), 0u);
}

// The test-network mode: the network's loopback relays are adopted and the
// time period follows its 10-second voting interval (24 intervals long,
// counted from an offset of 12). The mode needs both variables.
TEST_F(TestnetDocumentsTest, TestNetworkModeTakesLoopbackRelaysAndShortPeriods) {
  for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(Certify(i));
  EXPECT_FALSE(OnionTestNetwork());
  setenv(kTorTestNetworkVariable, "1", 1);
  EXPECT_TRUE(OnionTestNetwork());
  ASSERT_EQ(Adopt(consensus_), 0u);
  const uint64_t validAfter = ParseUtcDateTime("2026-12-17 05:37:30");
  EXPECT_EQ(Props()->Get(Value(BH_ID("time_period_length"))).ToUInt32Or(0), 4u);
  EXPECT_EQ(Props()->Get(Value(BH_ID("time_period"))).ToUInt64Or(0), (validAfter / 60 - 2) / 4);
  IChildList* rows = CastTo<IChildList>(static_cast<OnionDirectory*>(CastTo<IOnionDirectory>(directory_.Get()))->RelayTable());
  ASSERT_EQ(rows->Count(), 3);  // the three authorities, all on 127/8
  for (const auto& row : rows->Data()) {
    const std::string address = CastTo<IProp>(row.Get())->Get(Value(dirkey::kLocation4)).CopyString();
    ASSERT_EQ(address.size(), 6u);
    EXPECT_EQ(static_cast<uint8_t>(address[0]), 127);
  }
  // Only 127.0.0.0/8 is let in: other private addresses stay out.
  EXPECT_TRUE(IsRelayAddressAllowed(ParseAddress("127.9.16.1", 9001), true));
  EXPECT_FALSE(IsRelayAddressAllowed(ParseAddress("10.0.0.1", 9001), true));
  EXPECT_FALSE(IsRelayAddressAllowed(ParseAddress("192.168.1.1", 9001), true));
  EXPECT_FALSE(IsRelayAddressAllowed(ParseAddress("127.9.16.1", 9001), false));
  EXPECT_TRUE(IsRelayAddressAllowed(ParseAddress("1.1.1.1", 9001), false));
  // Without a replaced authority list the mode stays off.
  const std::string list = std::getenv(kTorDirectoriesVariable);
  unsetenv(kTorDirectoriesVariable);
  EXPECT_FALSE(OnionTestNetwork());
  setenv(kTorDirectoriesVariable, list.c_str(), 1);
  unsetenv(kTorTestNetworkVariable);
}

// A directory started with a saved consensus checks and adopts it again:
// the relay table is rebuilt and the saved update times stay. Once the
// saved document has expired, the directory starts without one.
TEST_F(TestnetDocumentsTest, SavedConsensusIsAdoptedAgainAtStart) {
  setenv(kTorTestNetworkVariable, "1", 1);
  auto restore = [&](uint64_t now) {
    SetNow(now);
    PropertyMap saved;
    saved.SetById(BH_ID("consensus"), Value(consensus_));
    saved.SetById(BH_ID("consensus_hash"), Value(std::string(32, 'x')));
    saved.SetById(BH_ID("consensus_time"), Value(uint64_t{111}));
    saved.SetById(BH_ID("consensus_time_prev"), Value(uint64_t{222}));
    saved.SetById(BH_ID("consensus_time_prev2"), Value(uint64_t{333}));
    CreatedObject made = MakeObject<OnionDirectory>(std::move(saved), ConstructionStack{});
    // The saved authorities, with their certificates, come back first.
    PropertyMap list;
    list.SetById(dirkey::kType, Value(BH_ID("directory_authorities")));
    CreateObject(*ServiceRegistry::GetFactory(service::kTor), std::move(list),
                 ConstructionStack{InterfacePtr<IObj>(made.object)});
    for (const auto& authority : AuthoritiesOf(made.object.Get())) {
      for (const std::string& cert : certs_) SendCert(authority.Get(), cert);
    }
    CastTo<ISetup>(made.object.Get())->Finish(std::move(made.remaining), ConstructionStack{});
    return made.object;
  };
  InterfacePtr<IObj> restored = restore(ParseUtcDateTime("2026-12-17 05:37:31"));
  IProp* props = CastTo<IProp>(restored.Get());
  EXPECT_EQ(props->Get(Value(BH_ID("consensus"))).GetString(), consensus_);
  EXPECT_EQ(props->Get(Value(BH_ID("consensus_hash"))).GetString().size(), 32u);
  EXPECT_NE(props->Get(Value(BH_ID("consensus_hash"))).GetString(), std::string(32, 'x'));
  EXPECT_EQ(props->Get(Value(consensuskey::kValidAfter)).ToUInt64Or(0), ParseUtcDateTime("2026-12-17 05:37:30"));
  EXPECT_EQ(CastTo<IChildList>(static_cast<OnionDirectory*>(CastTo<IOnionDirectory>(restored.Get()))->RelayTable())->Count(), 3);
  EXPECT_EQ(props->Get(Value(BH_ID("consensus_time"))).ToUInt64Or(0), 111u);
  EXPECT_EQ(props->Get(Value(BH_ID("consensus_time_prev"))).ToUInt64Or(0), 222u);
  EXPECT_EQ(props->Get(Value(BH_ID("consensus_time_prev2"))).ToUInt64Or(0), 333u);
  CastTo<ISetup>(restored.Get())->Destroy(PropertyMap());

  restored = restore(ParseUtcDateTime("2026-12-17 06:00:00"));
  props = CastTo<IProp>(restored.Get());
  EXPECT_TRUE(props->Get(Value(BH_ID("consensus"))).IsEmpty());
  EXPECT_TRUE(props->Get(Value(BH_ID("consensus_hash"))).IsEmpty());
  EXPECT_EQ(CastTo<IChildList>(static_cast<OnionDirectory*>(CastTo<IOnionDirectory>(restored.Get()))->RelayTable())->Count(), 0);
  EXPECT_EQ(props->Get(Value(BH_ID("consensus_time"))).ToUInt64Or(0), 111u);
  CastTo<ISetup>(restored.Get())->Destroy(PropertyMap());
  unsetenv(kTorTestNetworkVariable);
}

// The directory's work is charged to the onion client's usage category,
// with the subcategory of each kind of work, and the caller's tag returns.
TEST_F(TestnetDocumentsTest, WorkIsChargedToTheOnionUsageTags) {
  auto switchesOf = [](uint32_t subcategory) {
    return gUsageCounters.switchesSinceSample[(8 * 16 + subcategory) % 256].load();
  };
  SetUsageTagsOn(true);
  SetUsageTag(3, 4);
  const uint64_t parse = switchesOf(12), diff = switchesOf(4), blind = switchesOf(14);
  for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(Certify(i));
  ASSERT_EQ(Adopt(consensus_), 0u);
  const std::string held = Props()->Get(Value(BH_ID("consensus_hash"))).GetString();
  EXPECT_EQ(ReadConsensusReply(diff_, 0, held, held, consensus_).error, 0u);
  OnionDirectory* directory = static_cast<OnionDirectory*>(CastTo<IOnionDirectory>(directory_.Get()));
  EXPECT_EQ(directory->GetBlindedKeyPairs(std::string(32, 'k'), std::string(64, 's')).size(), 4u);
  EXPECT_EQ(GetUsageTag(), 0x0403);
  SetUsageTagsOn(false);
  SetUsageTag(kNoUsageTag, kNoUsageTag);
  EXPECT_GE(switchesOf(12), parse + 4);  // three certificates and the consensus
  EXPECT_GT(switchesOf(4), diff);
  EXPECT_GT(switchesOf(14), blind);
}

}  // namespace
}  // namespace bh
