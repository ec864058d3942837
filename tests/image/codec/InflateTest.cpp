#include "image/codec/Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/codec/CodecBuffer.h"
#include "tests/image/codec/DeflateStream.h"
#include "tests/image/codec/TestBytes.h"

namespace bh {
namespace {

using Bytes = std::vector<uint8_t>;
using test::BitSink;
using test::DynamicBlock;
using test::FixedLiteral;
using test::RandomBytes;

Bytes TextLike(size_t n) {
  static const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta ", "eta, ", "theta. "};
  std::mt19937 rng(7);
  Bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % 8];
    b.insert(b.end(), w, w + std::char_traits<char>::length(w));
  }
  b.resize(n);
  return b;
}

Bytes ZlibCompress(const Bytes& in, int level, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&z, in.size()) + 16);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

unsigned Inflate(const Bytes& raw, Bytes* out = nullptr, const DecompressSettings& s = {}) {
  CodecBuffer buffer;
  const unsigned error = PngInflate(buffer, raw.data(), raw.size(), s);
  if (out) out->assign(buffer.Data(), buffer.Data() + buffer.Size());
  return error;
}

unsigned Zlib(const Bytes& data, Bytes* out = nullptr, const DecompressSettings& s = {}) {
  Bytes result;
  const unsigned error = PngZlibDecompress(result, data, s);
  if (out) *out = result;
  return error;
}

Bytes WithZlibFrame(const Bytes& raw, uint32_t adler) {
  Bytes z(raw.size() + 6);
  z[0] = 0x78;
  z[1] = 0x01;
  std::copy(raw.begin(), raw.end(), z.begin() + 2);
  for (int i = 0; i < 4; ++i) z[raw.size() + 2 + i] = uint8_t(adler >> (24 - 8 * i));
  return z;
}

TEST(InflateTest, ReadsZlibOutputAtEveryLevelAndStrategy) {
  const std::vector<Bytes> inputs = {Bytes{}, Bytes{42}, RandomBytes(70000, 1), TextLike(300000), Bytes(200000, 0),
                                     [] {
                                       Bytes b = RandomBytes(4000, 2);
                                       for (int i = 0; i < 40; ++i) b.insert(b.end(), b.begin(), b.begin() + 3000);
                                       return b;
                                     }(),
                                     [] {
                                       // Every period from 1 to 40 repeated over long
                                       // matches: each way of copying a match whose
                                       // source overlaps it.
                                       std::mt19937 rng(4);
                                       Bytes b;
                                       for (size_t period = 1; period <= 40; ++period) {
                                         const Bytes unit = RandomBytes(period, unsigned(rng()));
                                         for (size_t i = 0; i < 700 + period; ++i) b.push_back(unit[i % period]);
                                         b.push_back(uint8_t(rng()));
                                       }
                                       return b;
                                     }(),
                                     [] {
                                       // Each byte value about half as likely as the one
                                       // before: literal codes from 1 to 15 bits, both
                                       // paired in one lookup and beyond the root table.
                                       std::mt19937 rng(3);
                                       Bytes b(100000);
                                       for (uint8_t& v : b) {
                                         unsigned k = 0;
                                         while (k < 60 && rng() % 2) ++k;
                                         v = uint8_t(k * 4 + rng() % 2);
                                       }
                                       return b;
                                     }()};
  for (const Bytes& input : inputs) {
    for (int level = 0; level <= 9; ++level) {
      for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
        if (strategy != Z_DEFAULT_STRATEGY && level != 6) continue;
        Bytes out;
        ASSERT_EQ(Zlib(ZlibCompress(input, level, strategy), &out), 0u)
            << "size " << input.size() << " level " << level << " strategy " << strategy;
        ASSERT_EQ(out, input);
      }
    }
  }
}

TEST(InflateTest, AppendsToExistingContent) {
  const Bytes input = TextLike(5000);
  const Bytes z = ZlibCompress(input, 9);
  Bytes out = {1, 2, 3};
  ASSERT_EQ(PngZlibDecompress(out, z), 0u);
  ASSERT_EQ(out.size(), 5003u);
  EXPECT_EQ(Bytes(out.begin() + 3, out.end()), input);

  auto* block = static_cast<uint8_t*>(std::malloc(2));
  block[0] = 'x';
  block[1] = 'y';
  size_t size = 2;
  ASSERT_EQ(PngZlibDecompress(&block, &size, z.data(), z.size()), 0u);
  ASSERT_EQ(size, 5002u);
  EXPECT_EQ(block[0], 'x');
  EXPECT_EQ(0, std::memcmp(block + 2, input.data(), input.size()));
  std::free(block);
}

TEST(InflateTest, EmptyStoredFinalBlockNeedsOneByteAfterItsLength) {
  const Bytes raw = {0x01, 0x00, 0x00, 0xff, 0xff};
  EXPECT_EQ(Inflate(raw), 52u);
  Bytes withMore = raw;
  withMore.push_back(0);
  EXPECT_EQ(Inflate(withMore), 0u);
  Bytes out = {9};
  EXPECT_EQ(Zlib(WithZlibFrame(raw, 1), &out), 0u);
  EXPECT_TRUE(out.empty());
}

TEST(InflateTest, DistanceReachingTheFirstByteAndOneBeyond) {
  for (unsigned distanceSymbol : {1u, 2u}) {  // distances 2 and 3 after two bytes
    BitSink s;
    s.Bits(1, 1);
    s.Bits(1, 2);
    FixedLiteral(s, 'a');
    FixedLiteral(s, 'b');
    FixedLiteral(s, 257);  // length 3
    s.Code(distanceSymbol, 5);
    FixedLiteral(s, 256);
    Bytes out;
    const unsigned error = Inflate(s.Bytes(), &out);
    if (distanceSymbol == 1) {
      EXPECT_EQ(error, 0u);
      EXPECT_EQ(std::string(out.begin(), out.end()), "ababa");
    } else {
      EXPECT_EQ(error, 52u);
    }
  }
}

TEST(InflateTest, DistanceCodeOfNoneOrOneSymbol) {
  std::vector<unsigned> literal(257, 0);
  literal['A'] = 1;
  literal[256] = 1;
  {
    // No distance code at all: fine while no distance is needed.
    BitSink s;
    DynamicBlock block(s, true, literal, {0});
    block.Literal('A');
    block.Literal('A');
    block.Literal(256);
    Bytes out;
    EXPECT_EQ(Inflate(s.Bytes(), &out), 0u);
    EXPECT_EQ(out, Bytes({'A', 'A'}));
  }
  literal.resize(258, 0);
  literal['A'] = 1;
  literal[256] = 2;
  literal[257] = 2;
  {
    BitSink s;
    DynamicBlock block(s, true, literal, {0});
    block.Literal('A');
    block.Literal(257);
    s.Bits(0, 1);  // a distance symbol, though no code exists
    block.Literal(256);
    EXPECT_EQ(Inflate(s.Bytes()), 16u);
  }
  for (unsigned bit : {0u, 1u}) {
    // A single distance code of length 1 decodes from a 0 bit only.
    BitSink s;
    DynamicBlock block(s, true, literal, {1});
    block.Literal('A');
    block.Literal(257);
    s.Bits(bit, 1);
    block.Literal(256);
    Bytes out;
    const unsigned error = Inflate(s.Bytes(), &out);
    if (bit == 0) {
      EXPECT_EQ(error, 0u);
      EXPECT_EQ(out, Bytes(4, 'A'));
    } else {
      EXPECT_EQ(error, 16u);
    }
  }
}

TEST(InflateTest, ZlibHeadersAndTrailer) {
  const Bytes input = TextLike(1000);
  const Bytes z = ZlibCompress(input, 6);
  const Bytes raw(z.begin() + 2, z.end() - 4);
  const uint32_t adler = uint32_t(z[z.size() - 4]) << 24 | uint32_t(z[z.size() - 3]) << 16 |
                         uint32_t(z[z.size() - 2]) << 8 | z[z.size() - 1];
  struct Case {
    uint8_t cmf, flg;
    unsigned error;
  } cases[] = {{0x78, 0x01, 0}, {0x78, 0x9c, 0}, {0x78, 0xda, 0}, {0x78, 0x20, 26}, {0x88, 0x1c, 25},
               {0x78, 0x00, 24}, {0x79, 0x18, 25} /* method 9 */};
  for (const Case& c : cases) {
    Bytes data = WithZlibFrame(raw, adler);
    data[0] = c.cmf;
    data[1] = c.flg;
    EXPECT_EQ(Zlib(data), c.error) << std::hex << int(c.cmf) << " " << int(c.flg);
  }
  Bytes flipped = WithZlibFrame(raw, adler ^ 0x100);
  EXPECT_EQ(Zlib(flipped), 58u);
  DecompressSettings skip;
  skip.skipAdlerCheck = true;
  Bytes out;
  EXPECT_EQ(Zlib(flipped, &out, skip), 0u);
  EXPECT_EQ(out, input);
  EXPECT_EQ(Zlib(Bytes{0x78}), 53u);
}

TEST(InflateTest, MalformedBlocks) {
  struct Case {
    const char* what;
    Bytes raw;
    unsigned error;
  };
  std::vector<Case> cases = {
      {"no input", {}, 52},
      {"block type 3", {0x07, 0, 0}, 20},
      {"LEN and NLEN disagree", {0x01, 0x02, 0x00, 0x00, 0x00, 'a', 'b'}, 21},
      {"stored block past the input", {0x01, 0x05, 0x00, 0xfa, 0xff, 'a', 'b'}, 23},
      {"dynamic header cut short", {0x05}, 49},
      {"code length codes cut short", {0x05, 0x00, 0x00}, 50},
  };
  {
    // Fixed block cut in the middle of the data.
    BitSink s;
    s.Bits(1, 1);
    s.Bits(1, 2);
    for (int i = 0; i < 20; ++i) FixedLiteral(s, 'a' + i);
    Bytes raw = s.Bytes();
    cases.push_back({"data cut short", raw, 51});
  }
  {
    // Non-final block followed by nothing.
    BitSink s;
    s.Bits(0, 1);
    s.Bits(1, 2);
    FixedLiteral(s, 'a');
    FixedLiteral(s, 256);
    cases.push_back({"missing next block", s.Bytes(), 52});
  }
  std::vector<unsigned> literal(257, 0);
  literal['A'] = 1;
  literal[256] = 1;
  auto dynamic = [&](std::vector<unsigned> lit, std::vector<std::pair<unsigned, unsigned>> clSymbols,
                     std::array<unsigned, 19> cl = DynamicBlock::DefaultCl()) {
    BitSink s;
    DynamicBlock block(s, true, lit, {0}, cl, clSymbols);
    for (int i = 0; i < 8; ++i) s.Bits(0, 8);  // padding so only the checked error fires
    return s.Bytes();
  };
  std::array<unsigned, 19> withRepeats{};
  for (unsigned i = 0; i < 16; ++i) withRepeats[i] = 5;
  withRepeats[16] = withRepeats[17] = withRepeats[18] = 3;  // 16*2^-5 + 3*2^-3 < 1: incomplete
  std::array<unsigned, 19> completeRepeats{};
  for (unsigned i = 0; i < 16; ++i) completeRepeats[i] = 5;
  completeRepeats[16] = completeRepeats[17] = 3;
  completeRepeats[18] = 2;
  cases.push_back({"code-length code incomplete", dynamic(literal, {{0, 0}}, withRepeats), 55});
  cases.push_back({"repeat with no previous length", dynamic(literal, {{16, 0}}, completeRepeats), 54});
  cases.push_back({"repeat 16 past the end", dynamic(literal, {{18, 127}, {18, 105}, {3, 0}, {16, 3}}, completeRepeats), 13});
  cases.push_back({"repeat 17 past the end", dynamic(literal, {{18, 127}, {18, 105}, {17, 7}}, completeRepeats), 14});
  cases.push_back({"repeat 18 past the end", dynamic(literal, {{18, 127}, {18, 127}}, completeRepeats), 15});
  {
    std::vector<unsigned> noEnd(257, 0);
    noEnd['A'] = 1;
    noEnd['B'] = 1;
    cases.push_back({"end code without a length", dynamic(noEnd, {}), 64});
    std::vector<unsigned> incomplete(257, 0);
    incomplete['A'] = 2;
    incomplete[256] = 2;
    incomplete['B'] = 2;
    cases.push_back({"literal code incomplete", dynamic(incomplete, {}), 55});
    std::vector<unsigned> over(257, 0);
    over['A'] = 1;
    over['B'] = 1;
    over[256] = 1;
    cases.push_back({"literal code oversubscribed", dynamic(over, {}), 55});
  }
  {
    // Literal/length symbols 286 and 287 have fixed codes but no meaning.
    BitSink s;
    s.Bits(1, 1);
    s.Bits(1, 2);
    FixedLiteral(s, 'a');
    FixedLiteral(s, 286);
    s.Bits(0, 16);
    cases.push_back({"literal symbol 286", s.Bytes(), 16});
    BitSink d;
    d.Bits(1, 1);
    d.Bits(1, 2);
    FixedLiteral(d, 'a');
    FixedLiteral(d, 257);
    d.Code(30, 5);
    d.Bits(0, 16);
    cases.push_back({"distance symbol 30", d.Bytes(), 18});
  }
  {
    // The largest counts a header can give: symbols 286, 287 and distance
    // symbols 30, 31 may get codes there, and a block using one fails.
    std::vector<unsigned> lit(288, 0);
    lit['A'] = lit[256] = lit[257] = lit[287] = 2;
    std::vector<unsigned> dist(32, 0);
    dist[0] = dist[31] = 1;
    auto widest = [&](std::vector<std::pair<bool, unsigned>> symbols) {
      BitSink s;
      DynamicBlock block(s, true, lit, dist);
      for (auto [isDistance, symbol] : symbols) isDistance ? block.Distance(symbol) : block.Literal(symbol);
      for (int i = 0; i < 8; ++i) s.Bits(0, 8);
      return s.Bytes();
    };
    cases.push_back({"widest header, valid", widest({{false, 'A'}, {false, 257}, {true, 0}, {false, 256}}), 0});
    cases.push_back({"widest header, literal symbol 287", widest({{false, 'A'}, {false, 287}}), 16});
    cases.push_back({"widest header, distance symbol 31", widest({{false, 'A'}, {false, 257}, {true, 31}}), 18});
  }
  for (const Case& c : cases) EXPECT_EQ(Inflate(c.raw), c.error) << c.what;
}

TEST(InflateTest, OutputLimitAndOversizedInput) {
  const Bytes z = ZlibCompress(Bytes(1000, 'x'), 9);
  DecompressSettings limited;
  limited.outputLimit = 100;
  EXPECT_EQ(Zlib(z, nullptr, limited), 109u);
  limited.outputLimit = 1000;
  EXPECT_EQ(Zlib(z, nullptr, limited), 0u);

  // The size check comes before any byte is read.
  CodecBuffer out;
  const uint8_t dummy = 0;
  EXPECT_EQ(PngInflate(out, &dummy, std::numeric_limits<size_t>::max() / 4), 105u);
}

// Long streams run through the fast loop, which must hand over to the
// careful one before the end of the input, the capacity or the output limit.
TEST(InflateTest, LimitsAndTruncationInLongStreams) {
  Bytes input = TextLike(60000);
  const Bytes noise = RandomBytes(20000, 4);
  input.insert(input.end(), noise.begin(), noise.end());
  input.insert(input.end(), 5000, 'z');
  const Bytes z = ZlibCompress(input, 9);
  const Bytes raw(z.begin() + 2, z.end() - 4);

  for (size_t limit : {size_t(1), size_t(257), size_t(258), size_t(1000), size_t(33333), size_t(64999),
                       size_t(80001), input.size() - 1}) {
    DecompressSettings s;
    s.outputLimit = limit;
    Bytes out;
    ASSERT_EQ(Inflate(raw, &out, s), 109u) << limit;
    // The symbol that passed the limit is the last one decoded.
    ASSERT_GT(out.size(), limit);
    ASSERT_LE(out.size(), limit + 2 * 258);
    ASSERT_TRUE(std::equal(out.begin(), out.end(), input.begin())) << limit;
  }

  // Cut anywhere, the input is never read past its end (the copy is sized
  // exactly for the sanitizers) and what came before the cut is kept.
  for (size_t cut = 1; cut < raw.size(); cut += 97) {
    const Bytes part(raw.begin(), raw.begin() + cut);
    Bytes out;
    const unsigned error = Inflate(part, &out);
    ASSERT_NE(error, 0u) << cut;
    // Bytes decoded from the zero bits after the end may close the output.
    const size_t genuine = out.size() > 2 * 258 ? out.size() - 2 * 258 : 0;
    ASSERT_TRUE(std::equal(out.begin(), out.begin() + genuine, input.begin())) << cut;
  }
}

TEST(InflateTest, SkipLengthCheckOfStoredBlocks) {
  const Bytes raw = {0x01, 0x02, 0x00, 0x00, 0x00, 'a', 'b', 0};
  DecompressSettings s;
  s.skipLengthCheck = true;
  Bytes out;
  EXPECT_EQ(Inflate(raw, &out, s), 0u);
  EXPECT_EQ(out, Bytes({'a', 'b'}));
}

}  // namespace
}  // namespace bh

namespace bh {
namespace {

TEST(InflateTest, OutputPresizedExactlyIsNotReallocated) {
  for (const Bytes& input : {TextLike(100000), RandomBytes(30000, 8), Bytes(5000, 3)}) {
    const Bytes z = ZlibCompress(input, 6);
    CodecBuffer out;
    ASSERT_TRUE(out.Reserve(input.size()));
    const uint8_t* block = out.Data();
    ASSERT_EQ(PngZlibDecompress(out, z.data(), z.size()), 0u);
    EXPECT_EQ(out.Data(), block);
    EXPECT_EQ(out.Capacity(), input.size());
    EXPECT_EQ(Bytes(out.Data(), out.Data() + out.Size()), input);
  }
}

}  // namespace
}  // namespace bh
