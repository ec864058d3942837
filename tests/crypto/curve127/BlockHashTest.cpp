#include "crypto/curve127/BlockHash.h"

#include <gtest/gtest.h>

#include "tests/crypto/curve25519/CurveTestSupport.h"

namespace bh {
namespace {

using test::Bytes;

TEST(BlockHashTest, CompressionRoundTrips) {
  test::TestRandom rng(21);
  int decoded = 0, refused = 0;
  for (int i = 0; i < 40; ++i) {
    Bytes in = rng.Next(16);
    CurvePoint p;
    if (!DecompressPoint(p, in.data(), (in[15] >> 7) != 0)) {
      ++refused;
      continue;
    }
    ++decoded;
    Bytes x = in;
    x[15] &= 0x7f;
    if (x == Bytes(16, 0xff) || Int127FromBytes(x.data()) == kField127Prime) continue;
    EXPECT_EQ(CompressPoint(p), test::Str(in));
  }
  // About half of all x have a point.
  EXPECT_GT(decoded, 5);
  EXPECT_GT(refused, 5);
}

TEST(BlockHashTest, MultiplicationEdges) {
  CurvePoint p = kCurve127Placeholder;
  PointMultiply(p, Scalar127{});
  EXPECT_EQ(p, kCurve127Placeholder);
  BlockHashParams params;
  params.salt = "0123456789abcdef";
  GenerateGenerators(params, 3);
  CurvePoint g = params.generators[1];
  PointMultiply(g, Scalar127{{1, 0, 0, 0}});
  EXPECT_EQ(g, params.generators[1]);
  // 2g by multiplication equals g + g.
  CurvePoint twice = params.generators[2], sum = params.generators[2];
  PointMultiply(twice, Scalar127{{2, 0, 0, 0}});
  PointAdd(sum, params.generators[2]);
  EXPECT_EQ(CompressPoint(twice), CompressPoint(sum));
}

TEST(BlockHashTest, GeneratorsAndSymbolHashes) {
  BlockHashParams a, b;
  a.salt = b.salt = "salt-salt-salt-!";
  GenerateGenerators(a, 0);
  EXPECT_TRUE(a.generators.empty());
  GenerateGenerators(a, 6);
  GenerateGenerators(b, 6);
  ASSERT_EQ(a.generators.size(), 6u);
  EXPECT_EQ(a.generators, b.generators);
  for (auto g : a.generators) {
    EXPECT_EQ(g.Z, (Field127{{1, 0, 0, 0}}));
  }

  std::vector<Scalar127> zeros(6);
  EXPECT_EQ(HashSymbols(a, zeros.data(), 6), kCurve127Placeholder);
  std::vector<Scalar127> unit(6);
  unit[4] = Scalar127{{1, 0, 0, 0}};
  EXPECT_EQ(HashSymbols(a, unit.data(), 6), a.generators[4]);
}

TEST(BlockHashTest, PacketsVerifyAgainstBlockHashes) {
  BlockHashParams params;
  params.salt = "block-hash-salt!";
  const uint32_t k = 2, m = 3;
  GenerateGenerators(params, m);
  test::TestRandom rng(22);
  std::vector<std::vector<Scalar127>> blocks(k, std::vector<Scalar127>(m));
  for (auto& block : blocks)
    for (auto& s : block) {
      Bytes b = rng.Next(16);
      b[15] &= 0x3f;
      s = Int127FromBytes(b.data());
    }
  for (auto& block : blocks) {
    CurvePoint h = HashSymbols(params, block.data(), m);
    CompressPoint(h);
    params.blockHashes.push_back(h);
  }
  // Source row 1: unit coefficients then block 1.
  std::vector<Scalar127> row = {Scalar127{}, Scalar127{{1, 0, 0, 0}}};
  row.insert(row.end(), blocks[1].begin(), blocks[1].end());
  EXPECT_TRUE(VerifyPacket(params, row, k, k * m));
  row[3].w[0] ^= 1;
  EXPECT_FALSE(VerifyPacket(params, row, k, k * m));

  // A combination 3*block0 + 5*block1.
  std::vector<Scalar127> combo = {Scalar127{{3, 0, 0, 0}}, Scalar127{{5, 0, 0, 0}}};
  for (uint32_t i = 0; i < m; ++i) {
    Scalar127 x = blocks[0][i], y = blocks[1][i];
    ScalarMul127(x, Scalar127{{3, 0, 0, 0}});
    ScalarMul127(y, Scalar127{{5, 0, 0, 0}});
    ScalarAdd127(x, y);
    combo.push_back(x);
  }
  EXPECT_TRUE(VerifyPacket(params, combo, k, k * m));

  params.blockHashes.pop_back();
  EXPECT_FALSE(VerifyPacket(params, combo, k, k * m));
}

}  // namespace
}  // namespace bh
