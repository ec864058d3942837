#include "onion/circuit/OnionLayers.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "crypto/Digest.h"
#include "onion/circuit/NtorHandshake.h"

namespace bh {
namespace {

const std::string kZeroIv(16, '\0');

// The relay's view of one layer: the mirror image of a client hop.
struct RelayLayer {
  explicit RelayLayer(char seed, bool sha3 = false) : isVirtual(sha3) {
    const size_t keySize = sha3 ? 32 : 16;
    keys.df = std::string(sha3 ? 32 : 20, seed);
    keys.db = std::string(sha3 ? 32 : 20, static_cast<char>(seed + 1));
    keys.kf = std::string(keySize, static_cast<char>(seed + 2));
    keys.kb = std::string(keySize, static_cast<char>(seed + 3));
    keys.kh = std::string(20, static_cast<char>(seed + 4));
    if (sha3) {
      forward256.Init(CipherDirection::Decrypt, keys.kf, kZeroIv);
      backward256.Init(CipherDirection::Encrypt, keys.kb, kZeroIv);
      forwardDigest.InitSha3_256();
      backwardDigest.InitSha3_256();
    } else {
      forward128.Init(CipherDirection::Decrypt, keys.kf, kZeroIv);
      backward128.Init(CipherDirection::Encrypt, keys.kb, kZeroIv);
      forwardDigest.InitSha1();
      backwardDigest.InitSha1();
    }
    forwardDigest.Update(keys.df);
    backwardDigest.Update(keys.db);
  }
  std::string Peel(const std::string& p) { return isVirtual ? forward256.Decrypt(p) : forward128.Decrypt(p); }
  std::string Wrap(const std::string& p) { return isVirtual ? backward256.Encrypt(p) : backward128.Encrypt(p); }
  // True when the cell is addressed to this layer (zero Recognized, digest
  // continues the forward running digest).
  bool Accepts(const std::string& p) {
    if (p[1] != 0 || p[2] != 0) return false;
    std::string zeroed = p;
    zeroed.replace(5, 4, 4, '\0');
    DigestContext trial;
    trial.CopyFrom(forwardDigest);
    trial.Update(zeroed);
    if (trial.CurrentDigest().compare(0, 4, p, 5, 4) != 0) return false;
    forwardDigest.Update(zeroed);
    return true;
  }
  // A cell originating here: digest stamped, then this layer's encryption.
  std::string Originate(uint8_t command, const std::string& data) {
    std::string p = BuildRelayPayload(command, 0, data);
    backwardDigest.Update(p);
    p.replace(5, 4, backwardDigest.CurrentDigest().substr(0, 4));
    return Wrap(p);
  }

  bool isVirtual;
  HopKeyMaterial keys;
  Aes128CtrContext forward128, backward128;
  Aes256CtrContext forward256, backward256;
  DigestContext forwardDigest, backwardDigest;
};

struct TwoHopCircuit {
  TwoHopCircuit() : first('a'), second('p') {
    EXPECT_TRUE(layers.AddHop(std::string(20, '1'), std::string(32, 'B'), first.keys));
    EXPECT_TRUE(layers.AddHop(std::string(20, '2'), std::string(32, 'C'), second.keys));
  }
  OnionLayers layers;
  RelayLayer first;
  RelayLayer second;
};

TEST(OnionLayersTest, OutgoingCellReachesTheLastHop) {
  TwoHopCircuit c;
  auto sealed = c.layers.Seal(relay::kData, 5, "hello");
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(sealed->cellCommand, cell::kRelay);
  std::string atFirst = c.first.Peel(sealed->payload);
  std::string atSecond = c.second.Peel(atFirst);
  // The first cell's digest is SHA-1(Df | cell with zero digest).
  std::string zeroed = atSecond;
  zeroed.replace(5, 4, 4, '\0');
  EXPECT_EQ(atSecond.substr(5, 4), Sha1Digest(c.second.keys.df + zeroed).substr(0, 4));
  EXPECT_TRUE(c.second.Accepts(atSecond));
  EXPECT_EQ(ParseRelayPayload(atSecond)->data, "hello");
  // The ciphers and digests run on: a second cell also arrives intact.
  sealed = c.layers.Seal(relay::kExtend2, 0, std::string(100, 'x'));
  EXPECT_EQ(sealed->cellCommand, cell::kRelayEarly);
  atSecond = c.second.Peel(c.first.Peel(sealed->payload));
  EXPECT_TRUE(c.second.Accepts(atSecond));
  EXPECT_FALSE(c.layers.Seal(relay::kData, 0, std::string(499, 'x')).has_value());
  OnionLayers none;
  EXPECT_FALSE(none.Seal(relay::kData, 0, "x").has_value());
}

TEST(OnionLayersTest, IncomingCellsFindTheirLayer) {
  TwoHopCircuit c;
  // From the second hop: both backward ciphers apply.
  auto got = c.layers.Open(c.first.Wrap(c.second.Originate(relay::kData, "from two")));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->hop, 1u);
  EXPECT_EQ(got->data, "from two");
  // From the first hop: the second hop's cipher must not advance, or the
  // next cell from the second hop would not decrypt.
  got = c.layers.Open(c.first.Originate(relay::kTruncated, ""));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->hop, 0u);
  EXPECT_EQ(got->command, relay::kTruncated);
  got = c.layers.Open(c.first.Wrap(c.second.Originate(relay::kData, "again")));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->hop, 1u);
  EXPECT_EQ(got->data, "again");
}

TEST(OnionLayersTest, WrongDigestWithZeroRecognizedIsRefusedWithoutDisturbingTheDigest) {
  TwoHopCircuit c;
  std::string forged = BuildRelayPayload(relay::kData, 0, "forged");
  forged.replace(5, 4, "\x01\x02\x03\x04");
  EXPECT_FALSE(c.layers.Open(c.first.Wrap(forged)).has_value());
  // The first hop's backward digest did not take the forged cell.
  auto got = c.layers.Open(c.first.Originate(relay::kData, "real"));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->hop, 0u);
  EXPECT_FALSE(c.layers.Open(std::string(508, '\0')).has_value());
}

TEST(OnionLayersTest, VirtualHopIsTheLastLayer) {
  OnionLayers layers;
  RelayLayer first('a');
  RelayLayer service('v', /*sha3=*/true);
  ASSERT_TRUE(layers.AddHop(std::string(20, '1'), std::string(32, 'B'), first.keys));
  ASSERT_TRUE(layers.AddVirtualHop(service.keys.df, service.keys.db, service.keys.kf, service.keys.kb));
  EXPECT_FALSE(layers.AddVirtualHop(service.keys.df, service.keys.db, service.keys.kf, service.keys.kb));

  auto sealed = layers.Seal(relay::kData, 9, "to the service");
  ASSERT_TRUE(sealed.has_value());
  std::string atService = service.Peel(first.Peel(sealed->payload));
  EXPECT_TRUE(service.Accepts(atService));
  EXPECT_EQ(ParseRelayPayload(atService)->data, "to the service");

  auto got = layers.Open(first.Wrap(service.Originate(relay::kData, "from the service")));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->hop, kVirtualHopIndex);
  EXPECT_EQ(got->data, "from the service");
  got = layers.Open(first.Originate(relay::kData, "from the relay"));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->hop, 0u);
}

}  // namespace
}  // namespace bh
