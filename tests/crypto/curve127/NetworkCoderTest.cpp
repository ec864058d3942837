#include "crypto/curve127/NetworkCoder.h"

#include <gtest/gtest.h>

#include "tests/crypto/curve25519/CurveTestSupport.h"

namespace bh {
namespace {

using test::Bytes;

std::string Data(size_t n, uint64_t seed) { return test::Str(test::TestRandom(seed).Next(n)); }

// A source with its data loaded and its parameter blob.
struct Source {
  NetworkCoder coder;
  std::string blob;
  Source(uint32_t k, const std::string& data) {
    coder.SetParams(k, static_cast<uint32_t>(data.size()));
    coder.LoadSourceData(data);
    coder.InitHashParams("");
    for (uint32_t i = 0; i < k; ++i) blob += coder.GetBlockHash(i);
  }
};

TEST(NetworkCoderTest, SizesAndBlockHashes) {
  NetworkCoder c;
  c.SetParams(2, 252);
  EXPECT_EQ(c.BlockCount(), 2u);
  EXPECT_EQ(c.LoadSourceData(Data(252, 1)), 2u);
  EXPECT_EQ(c.VerifiedCount(), 2u);
  EXPECT_EQ(c.GetBlockHash(0), "");  // no generators yet
  c.InitHashParams("");
  EXPECT_EQ(c.GetBlockHash(0).size(), 32u);
  EXPECT_EQ(c.GetBlockHash(1).size(), 16u);
  EXPECT_EQ(c.GetBlockHash(2), "");
  EXPECT_EQ(c.MakePacket().size(), 160u);  // 16 * (2 + 8)
}

TEST(NetworkCoderTest, PackingKeepsTheTopBits) {
  std::string data(63, '\0');
  data[15] = static_cast<char>(0xc0);
  NetworkCoder c;
  c.SetParams(1, 63);
  c.LoadSourceData(data);
  ASSERT_TRUE(c.Decode());
  EXPECT_EQ(c.GetData(), data);
  const std::string random = Data(126, 2);
  c.SetParams(1, 126);
  c.LoadSourceData(random);
  ASSERT_TRUE(c.Decode());
  EXPECT_EQ(c.GetData(), random);
}

TEST(NetworkCoderTest, RoundTripThroughCodedPackets) {
  const std::string data = Data(3 * 126, 3);
  Source src(3, data);
  NetworkCoder rx;
  rx.SetParams(3, static_cast<uint32_t>(data.size()));
  ASSERT_TRUE(rx.LoadHashParams(src.blob));
  EXPECT_FALSE(rx.Decode());
  EXPECT_EQ(rx.GetData(), "");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rx.AddPacket(src.coder.MakePacket(), 1));
  EXPECT_FALSE(rx.AddPacket(src.coder.MakePacket(), 1));  // already k rows
  EXPECT_EQ(rx.VerifyPending(), 0);
  EXPECT_EQ(rx.VerifiedCount(), 3u);
  // A receiver recodes what it has verified.
  NetworkCoder relay;
  relay.SetParams(3, static_cast<uint32_t>(data.size()));
  ASSERT_TRUE(relay.LoadHashParams(src.blob));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(relay.AddPacket(rx.MakePacket(), 2));
  EXPECT_EQ(relay.VerifyPending(), 0);
  ASSERT_TRUE(relay.Decode());
  EXPECT_EQ(relay.GetData(), data);
  ASSERT_TRUE(rx.Decode());
  EXPECT_EQ(rx.GetData(), data);
}

TEST(NetworkCoderTest, RefusedInput) {
  const std::string data = Data(2 * 63, 4);
  Source src(2, data);
  NetworkCoder rx;
  rx.SetParams(2, static_cast<uint32_t>(data.size()));
  EXPECT_FALSE(rx.LoadHashParams(src.blob.substr(1)));
  ASSERT_TRUE(rx.LoadHashParams(src.blob));
  const std::string packet = src.coder.MakePacket();  // 16 * (2 + 4)
  EXPECT_FALSE(rx.AddPacket(packet.substr(1), 1));
  EXPECT_FALSE(rx.AddPacket(packet + std::string(16, '\0'), 1));
  EXPECT_TRUE(rx.AddPacket(packet, 1));
  EXPECT_FALSE(rx.AddPacket(packet, 1));  // no new information
  EXPECT_EQ(rx.MakePacket(), "");         // nothing verified yet
  EXPECT_EQ(rx.VerifyPending(), 0);
  EXPECT_EQ(rx.VerifyPending(), 0);  // nothing pending
  EXPECT_EQ(rx.VerifiedCount(), 1u);

  NetworkCoder unset;
  EXPECT_FALSE(unset.AddPacket(packet, 1));  // no parameters
  EXPECT_FALSE(unset.Decode());
}

TEST(NetworkCoderTest, BadPacketIsTracedToItsTag) {
  const std::string data = Data(4 * 63, 5);
  Source src(4, data);
  NetworkCoder rx;
  rx.SetParams(4, static_cast<uint32_t>(data.size()));
  ASSERT_TRUE(rx.LoadHashParams(src.blob));
  EXPECT_TRUE(rx.AddPacket(src.coder.MakePacket(), 3));
  EXPECT_TRUE(rx.AddPacket(src.coder.MakePacket(), 3));
  std::string bad = src.coder.MakePacket();
  bad[16 * 4 + 2] ^= 0x01;  // first payload symbol
  EXPECT_TRUE(rx.AddPacket(bad, 5));
  EXPECT_EQ(rx.VerifyPending(), 5);
  EXPECT_EQ(rx.RowCount(), 2u);
  EXPECT_EQ(rx.VerifiedCount(), 2u);
  // The coder goes on gaining rows and decodes.
  EXPECT_TRUE(rx.AddPacket(src.coder.MakePacket(), 3));
  EXPECT_TRUE(rx.AddPacket(src.coder.MakePacket(), 3));
  EXPECT_EQ(rx.VerifyPending(), 0);
  ASSERT_TRUE(rx.Decode());
  EXPECT_EQ(rx.GetData(), data);
}

}  // namespace
}  // namespace bh
