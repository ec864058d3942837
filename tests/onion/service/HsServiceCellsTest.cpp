// The service host's cells and descriptor against the client's own reader:
// a descriptor we build decodes with the client's decoder, an INTRODUCE1
// the client builds is read back as INTRODUCE2 (and refused when altered or
// meant for another point or period), ESTABLISH_INTRO carries a valid MAC
// and signature, and the revision counter and descriptor window behave.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/curve25519/Ed25519.h"
#include "crypto/curve25519/Ed25519Keys.h"
#include "onion/client/HsDescriptorDecoder.h"
#include "onion/client/HsIntroduction.h"
#include "onion/client/HsNtor.h"
#include "onion/directory/BlindedKeys.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/service/HsServiceCells.h"

namespace bh {
namespace {

PropertyMap ScRelay(char fill) {
  PropertyMap relay;
  relay.SetById(dirkey::kLocation4, Value(std::string("\x7f\x04\x10\x01\x1f\x90", 6)));
  relay.SetById(dirkey::kIdHash, Value(std::string(20, fill)));
  relay.SetById(dirkey::kEdPubKey, Value(Ed25519PublicKey(GenerateEd25519SecretScalar())));
  relay.SetById(dirkey::kPubKey, Value(std::string(32, static_cast<char>(fill + 1))));
  return relay;
}

struct ScIdentity {
  std::string secret = GenerateEd25519SecretScalar();
  std::string publicKey = Ed25519PublicKey(secret);
  BlindedKeyPair blinded = BlindKeyPair(publicKey, secret, 7489467, 4);
};

TEST(HsServiceCellsTest, OurDescriptorDecodesWithTheClientsReader) {
  ScIdentity id;
  const IntroPointKeys a = MakeIntroPointKeys();
  const IntroPointKeys b = MakeIntroPointKeys();
  const std::vector<DescriptorIntroPoint> points = {{ScRelay('a'), a.authPublic, a.encPublic},
                                                    {ScRelay('b'), b.authPublic, b.encPublic}};
  // Also with a counter beyond 32 bits.
  for (uint64_t revision : {uint64_t{12345}, uint64_t{5'000'000'000}}) {
    const std::string text =
        BuildHsDescriptor(id.publicKey, id.blinded.publicKey, id.blinded.privateKey, revision, points, 1797472350);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("revision-counter " + std::to_string(revision) + "\n"), std::string::npos);
    const HsDescriptorResult result = DecodeHsDescriptor(id.publicKey, id.blinded.publicKey, text);
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(result.records.size(), 2u);
    std::vector<std::string> auth;
    for (const PropertyMap& record : result.records) auth.push_back(record.GetById(BH_ID("authkey")).GetString());
    EXPECT_TRUE((auth == std::vector<std::string>{a.authPublic, b.authPublic}) ||
                (auth == std::vector<std::string>{b.authPublic, a.authPublic}));
    // Another service's blinded key does not read it.
    ScIdentity other;
    EXPECT_FALSE(DecodeHsDescriptor(other.publicKey, other.blinded.publicKey, text).ok);
  }
  // No point: only the formats line inside, still a valid descriptor.
  const std::string empty =
      BuildHsDescriptor(id.publicKey, id.blinded.publicKey, id.blinded.privateKey, 1, {}, 1797472350);
  EXPECT_TRUE(DecodeHsDescriptor(id.publicKey, id.blinded.publicKey, empty).records.empty());
}

TEST(HsServiceCellsTest, IntroductionsFromTheClientAreReadAndForgeriesRefused) {
  ScIdentity id;
  const IntroPointKeys point = MakeIntroPointKeys();
  const std::string subcredential = SubcredentialOf(id.publicKey, id.blinded.publicKey);
  const std::string previous = SubcredentialOf(id.publicKey, BlindPublicKey(id.publicKey, 7489466, 4));
  const std::string cookie(20, '\x33');
  const PropertyMap rendezvous = ScRelay('r');
  std::string x, bigX;
  const std::string body = BuildIntroduce1(subcredential, point.authPublic, point.encPublic,
                                           Introduce1Plaintext(cookie, rendezvous), &x, &bigX);
  ASSERT_FALSE(body.empty());

  const std::optional<Introduction> intro = ReadIntroduce2(body, point, {previous, subcredential});
  ASSERT_TRUE(intro.has_value());
  EXPECT_EQ(intro->cookie, cookie);
  EXPECT_EQ(intro->clientKey, bigX);
  for (uint32_t key : {dirkey::kPubKey, dirkey::kLocation4, dirkey::kIdHash, dirkey::kEdPubKey})
    EXPECT_EQ(intro->rendezvousRelay.GetById(key), rendezvous.GetById(key));

  // The service's reply passes the client's check.
  const HsServiceReply reply = ServiceHandshakeReply(intro->clientKey, point.authPublic, point.encSecret,
                                                     point.encPublic);
  HsClientHandshake client{bigX, x, point.authPublic, point.encPublic};
  EXPECT_EQ(ClientHandshakeCheck(client, reply.bigY, reply.authInputMac), std::optional<std::string>(reply.ntorKeySeed));

  EXPECT_FALSE(ReadIntroduce2(body, point, {previous}).has_value());
  EXPECT_FALSE(ReadIntroduce2(body, MakeIntroPointKeys(), {subcredential}).has_value());
  for (size_t at : {size_t{5}, body.size() / 2, body.size() - 1}) {
    std::string altered = body;
    altered[at] = static_cast<char>(altered[at] ^ 1);
    EXPECT_FALSE(ReadIntroduce2(altered, point, {subcredential}).has_value()) << at;
  }
  EXPECT_FALSE(ReadIntroduce2(body.substr(0, 60), point, {subcredential}).has_value());
}

TEST(HsServiceCellsTest, EstablishIntroIsAuthenticatedAndSigned) {
  const IntroPointKeys keys = MakeIntroPointKeys();
  const std::string kh(20, '\x44');
  const std::string body = BuildEstablishIntro(keys, kh);
  ASSERT_EQ(body.size(), 1u + 2 + 32 + 1 + 32 + 2 + 64);
  EXPECT_EQ(body.substr(0, 3), std::string("\x02\x00\x20", 3));
  EXPECT_EQ(body.substr(3, 32), keys.authPublic);
  EXPECT_EQ(body.substr(36, 32), HsMac(kh, body.substr(0, 36)));
  EXPECT_EQ(body.substr(68, 2), std::string("\x00\x40", 2));
  // Signed up to and including the MAC, as relays check it.
  EXPECT_TRUE(Ed25519Verify(keys.authPublic, body.substr(70), "Tor establish-intro cell v1" + body.substr(0, 68)));
}

TEST(HsServiceCellsTest, RevisionCounterGrowsAndTheWindowTakesTheNextPeriod) {
  const std::string key(32, '\x09');
  EXPECT_EQ(RevisionCounter(key, 0), 0u);
  EXPECT_EQ(RevisionCounter(key, 262'144), ~uint64_t{0});
  uint64_t last = 0;
  for (uint64_t n : {uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{1000}, uint64_t{262'143}}) {
    const uint64_t value = RevisionCounter(key, n);
    EXPECT_GT(value, last) << n;
    last = value;
  }
  EXPECT_EQ(RevisionCounter(key, 1000), RevisionCounter(key, 1000));

  // Test network: 4-minute periods starting 120 s after their multiple.
  const uint64_t period = 7489467;
  const uint64_t start = period * 240 + 120;
  struct Case {
    uint64_t now;
    std::optional<uint64_t> n;
  };
  const Case cases[] = {
      {start - 241, std::nullopt},
      {start - 240, 1},  // one period ahead: the "next" descriptor
      {start, 241},
      {start + 720, 961},
      {start + 721, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DescriptorCounterInput(period, 4, 120, c.now), c.n) << c.now;
  // The public network's one-day periods, twelve hours after midnight.
  const uint64_t day = 20800;
  EXPECT_TRUE(DescriptorCounterInput(day + 1, 1440, 43200, day * 86400 + 43200 + 3600).has_value());
  EXPECT_FALSE(DescriptorCounterInput(day + 2, 1440, 43200, day * 86400 + 43200 + 3600).has_value());
}

}  // namespace
}  // namespace bh
