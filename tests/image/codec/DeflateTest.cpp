#include "image/codec/Deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/codec/CodecBuffer.h"
#include "image/codec/Inflate.h"
#include "image/codec/Lz77.h"
#include "tests/image/codec/TestBytes.h"

namespace bh {
namespace {

using Bytes = std::vector<uint8_t>;
using test::RandomBytes;

// Mostly zeros with sparse values and repeats far apart, like filtered rows.
Bytes FilteredLike(size_t n) {
  std::mt19937 rng(3);
  Bytes b(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (rng() % 7 == 0) b[i] = uint8_t(rng() % 5);
  }
  for (size_t i = 40000; i + 300 < n; i += 40000) std::copy(b.begin() + 100, b.begin() + 400, b.begin() + i);
  return b;
}

Bytes Periodic(size_t n) {
  Bytes pattern = RandomBytes(5000, 4);
  Bytes b;
  while (b.size() < n) b.insert(b.end(), pattern.begin(), pattern.end());
  b.resize(n);
  return b;
}

Bytes ZlibUncompress(const Bytes& z, size_t expected, int* result) {
  Bytes out(expected + 1);
  uLongf size = out.size();
  *result = uncompress(out.data(), &size, z.data(), z.size());
  out.resize(size);
  return out;
}

Bytes Compress(const Bytes& in, const CompressSettings& s = {}, unsigned* error = nullptr) {
  Bytes z;
  const unsigned e = PngZlibCompress(z, in, s);
  if (error) *error = e;
  else EXPECT_EQ(e, 0u);
  return z;
}

TEST(DeflateTest, ZlibReadsOurOutputForEverySetting) {
  const std::vector<Bytes> inputs = {Bytes{},           Bytes{7},           RandomBytes(50000, 1),
                                     FilteredLike(100000), Periodic(200000), Bytes(70000, 0),
                                     Bytes(100000, 0xab)};
  std::vector<CompressSettings> settings;
  settings.push_back({});
  for (unsigned type : {0u, 1u}) settings.push_back({.blockType = type});
  for (unsigned window : {1u, 16u, 8192u, 32768u}) settings.push_back({.windowSize = window});
  settings.push_back({.lazyMatching = false});
  settings.push_back({.useLz77 = false});
  settings.push_back({.blockType = 1, .useLz77 = false});
  settings.push_back({.minMatch = 6, .niceMatch = 258});
  settings.push_back({.windowSize = 32768, .niceMatch = 1000});
  for (const Bytes& input : inputs) {
    for (const CompressSettings& s : settings) {
      const Bytes z = Compress(input, s);
      int result = 0;
      const Bytes out = ZlibUncompress(z, input.size(), &result);
      ASSERT_EQ(result, Z_OK) << "size " << input.size() << " type " << s.blockType << " window " << s.windowSize;
      ASSERT_EQ(out, input);
      Bytes ours;
      ASSERT_EQ(PngZlibDecompress(ours, z), 0u);
      ASSERT_EQ(ours, input);
    }
  }
}

TEST(DeflateTest, CompressesRepetitiveDataWell) {
  const Bytes zeros(1 << 20, 0);
  EXPECT_LT(Compress(zeros).size(), 3000u);
  const Bytes periodic = Periodic(400000);
  EXPECT_LT(Compress(periodic, {.windowSize = 32768}).size(), 12000u);
}

TEST(DeflateTest, EmptyInputIsOneFinalDynamicBlock) {
  const Bytes z = Compress({});
  ASSERT_GE(z.size(), 7u);
  EXPECT_EQ(z[0], 0x78);
  EXPECT_EQ(z[1], 0x01);
  EXPECT_EQ(z[2] & 7, 5);  // BFINAL 1, BTYPE 2
  EXPECT_EQ(Bytes(z.end() - 4, z.end()), Bytes({0, 0, 0, 1}));
  int result = 0;
  EXPECT_TRUE(ZlibUncompress(z, 0, &result).empty());
  EXPECT_EQ(result, Z_OK);
}

TEST(DeflateTest, StoredBlocksHoldAtMost65535Bytes) {
  EXPECT_EQ(Compress(Bytes(65535, 1), {.blockType = 0}).size(), 2u + 5 + 65535 + 4);
  const Bytes two = Compress(Bytes(65536, 1), {.blockType = 0});
  ASSERT_EQ(two.size(), 2u + 5 + 65535 + 5 + 1 + 4);
  EXPECT_EQ(two[2], 0);                 // first block not final
  EXPECT_EQ(two[2 + 5 + 65535], 1);     // second block final
  EXPECT_EQ(two[2 + 5 + 65535 + 1], 1); // of one byte
  EXPECT_EQ(Compress({}, {.blockType = 0}), Bytes({0x78, 0x01, 0x01, 0x00, 0x00, 0xff, 0xff, 0, 0, 0, 1}));
}

TEST(DeflateTest, RefusesBadSettings) {
  struct Case {
    CompressSettings s;
    unsigned error;
  } cases[] = {{{.windowSize = 3000}, 90}, {{.windowSize = 65536}, 60}, {{.windowSize = 0}, 60},
               {{.blockType = 3}, 61}};
  for (const Case& c : cases) {
    unsigned error = 0;
    Compress(RandomBytes(100, 5), c.s, &error);
    EXPECT_EQ(error, c.error);
  }
}

TEST(DeflateTest, BlockFormsAppendAndCreate) {
  const Bytes input = Periodic(20000);
  uint8_t* block = nullptr;
  size_t size = 0;
  ASSERT_EQ(PngZlibCompress(&block, &size, input.data(), input.size()), 0u);
  Bytes out;
  ASSERT_EQ(PngZlibDecompress(out, block, size), 0u);
  EXPECT_EQ(out, input);
  std::free(block);

  CodecBuffer raw;
  ASSERT_TRUE(raw.PushBack(0xee));
  ASSERT_EQ(PngDeflate(raw, input.data(), input.size()), 0u);
  EXPECT_EQ(raw.Data()[0], 0xee);
  CodecBuffer back;
  ASSERT_EQ(PngInflate(back, raw.Data() + 1, raw.Size() - 1), 0u);
  EXPECT_EQ(Bytes(back.Data(), back.Data() + back.Size()), input);
}

Lz77Symbols Lz77(const Bytes& in, const CompressSettings& s) {
  MatchHash hash;
  hash.Init(s.windowSize);
  Lz77Symbols out;
  EXPECT_EQ(EncodeLz77(out, hash, in.data(), 0, in.size(), s), 0u);
  return out;
}

TEST(Lz77Test, RunOfZerosIsOneLiteralAndDistanceOneMatches) {
  const Lz77Symbols symbols = Lz77(Bytes(1000, 0), {});
  ASSERT_FALSE(symbols.empty());
  EXPECT_EQ(symbols[0], 0u);
  for (size_t i = 1; i < symbols.size(); i += 4) {
    ASSERT_GT(symbols[i], 256u);
    EXPECT_EQ(symbols[i + 2], 0u);  // distance symbol 0: distance 1
    EXPECT_EQ(symbols[i + 3], 0u);
  }
  EXPECT_EQ(symbols.size(), 1 + 4 * 4u);  // 999 = 3 * 258 + 225
}

TEST(Lz77Test, ShortMatchesFarAwayAreSentAsLiterals) {
  for (unsigned length : {3u, 4u}) {
    // A sequence that occurs once, 4097 bytes back, among unrepeated filler.
    Bytes in;
    std::mt19937 rng(9);
    const Bytes key = {0xf1, 0xf2, 0xf3, 0xf4};
    in.insert(in.end(), key.begin(), key.begin() + length);
    while (in.size() < 4097) {
      // Filler without any repeated 3-byte sequence: a counter spread over bytes.
      const size_t k = in.size();
      in.push_back(uint8_t(k & 0x7f));
      in.push_back(uint8_t(0x80 | ((k >> 7) & 0x3f)));
    }
    in.resize(4097);
    in.insert(in.end(), key.begin(), key.begin() + length);
    const Lz77Symbols symbols = Lz77(in, {.windowSize = 32768});
    const bool hasMatch = std::any_of(symbols.begin(), symbols.end(), [](uint32_t v) { return v > 256; });
    EXPECT_EQ(hasMatch, length == 4) << "length " << length;
  }
}

TEST(HuffmanLengthsTest, DegenerateAndLimitedCodes) {
  std::vector<unsigned> lengths;
  std::vector<unsigned> freq(10, 0);
  freq[5] = 7;
  ASSERT_EQ(PngHuffmanCodeLengths(lengths, freq.data(), freq.size(), 15), 0u);
  EXPECT_EQ(lengths, std::vector<unsigned>({1, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
  freq.assign(10, 0);
  freq[0] = 3;
  ASSERT_EQ(PngHuffmanCodeLengths(lengths, freq.data(), freq.size(), 15), 0u);
  EXPECT_EQ(lengths, std::vector<unsigned>({1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  freq.assign(10, 0);
  ASSERT_EQ(PngHuffmanCodeLengths(lengths, freq.data(), freq.size(), 15), 0u);
  EXPECT_EQ(lengths[0] + lengths[1], 2u);
  EXPECT_EQ(PngHuffmanCodeLengths(lengths, freq.data(), 0, 15), 80u);
  EXPECT_EQ(PngHuffmanCodeLengths(lengths, std::vector<unsigned>(9, 1).data(), 9, 3), 80u);

  // Fibonacci weights make the unlimited code as deep as the alphabet; the
  // limit must hold and the code must stay complete.
  std::vector<unsigned> fib = {1, 1};
  while (fib.size() < 30) fib.push_back(fib[fib.size() - 1] + fib[fib.size() - 2]);
  for (unsigned maxBits : {7u, 15u}) {
    ASSERT_EQ(PngHuffmanCodeLengths(lengths, fib.data(), fib.size(), maxBits), 0u);
    double kraft = 0;
    for (unsigned l : lengths) {
      EXPECT_GE(l, 1u);
      EXPECT_LE(l, maxBits);
      kraft += std::ldexp(1.0, -int(l));
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0);
    EXPECT_LE(lengths.back(), lengths.front());  // heavier symbols get shorter codes
  }
  // Equal weights over 8 symbols: exactly 3 bits each.
  ASSERT_EQ(PngHuffmanCodeLengths(lengths, std::vector<unsigned>(8, 5).data(), 8, 15), 0u);
  EXPECT_EQ(lengths, std::vector<unsigned>(8, 3));
}

}  // namespace
}  // namespace bh
