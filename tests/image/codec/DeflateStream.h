#pragma once
// Writes hand-made deflate streams for tests: bits least significant first,
// Huffman codes most significant first, canonical codes from code lengths.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace bh::test {

class BitSink {
 public:
  void Bits(uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  void Code(uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) Bit((code >> i) & 1);
  }
  void AlignToByte() { bit_ = 0; }
  void Byte(uint8_t b) {
    AlignToByte();
    bytes_.push_back(b);
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  void Bit(unsigned b) {
    if (bit_ == 0) bytes_.push_back(0);
    bytes_.back() |= uint8_t(b << bit_);
    bit_ = (bit_ + 1) & 7;
  }
  std::vector<uint8_t> bytes_;
  unsigned bit_ = 0;
};

// Canonical codes (RFC 1951 3.2.2) written independently of the codec.
inline std::vector<uint32_t> TestCanonicalCodes(const std::vector<unsigned>& lengths) {
  std::array<uint32_t, 17> count{}, next{};
  for (unsigned l : lengths) ++count[l];
  count[0] = 0;
  for (unsigned b = 1; b <= 16; ++b) next[b] = (next[b - 1] + count[b - 1]) << 1;
  std::vector<uint32_t> codes(lengths.size());
  for (size_t i = 0; i < lengths.size(); ++i) codes[i] = lengths[i] ? next[lengths[i]]++ : 0;
  return codes;
}

inline constexpr std::array<unsigned, 19> kTestClOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A dynamic block: writes the header and then lets the caller emit symbols.
class DynamicBlock {
 public:
  // `literal` holds HLIT + 257 lengths, `distance` HDIST + 1. Unless
  // `clSymbols` is given, every length is sent as a plain code-length symbol
  // with a 4-bit code for each of 0..15.
  DynamicBlock(BitSink& sink, bool final, std::vector<unsigned> literal, std::vector<unsigned> distance,
               std::array<unsigned, 19> clLengths = DefaultCl(),
               std::vector<std::pair<unsigned, unsigned>> clSymbols = {})
      : sink_(sink), literal_(literal), distance_(distance) {
    sink.Bits(final, 1);
    sink.Bits(2, 2);
    sink.Bits(unsigned(literal.size() - 257), 5);
    sink.Bits(unsigned(distance.size() - 1), 5);
    sink.Bits(19 - 4, 4);
    for (unsigned s : kTestClOrder) sink.Bits(clLengths[s], 3);
    std::vector<unsigned> cl(clLengths.begin(), clLengths.end());
    const auto clCodes = TestCanonicalCodes(cl);
    if (clSymbols.empty()) {
      for (unsigned l : literal) clSymbols.push_back({l, 0});
      for (unsigned l : distance) clSymbols.push_back({l, 0});
    }
    for (auto [symbol, extra] : clSymbols) {
      sink.Code(clCodes[symbol], cl[symbol]);
      if (symbol == 16) sink.Bits(extra, 2);
      if (symbol == 17) sink.Bits(extra, 3);
      if (symbol == 18) sink.Bits(extra, 7);
    }
    literalCodes_ = TestCanonicalCodes(literal_);
    distanceCodes_ = TestCanonicalCodes(distance_);
  }

  static std::array<unsigned, 19> DefaultCl() {
    std::array<unsigned, 19> cl{};
    for (unsigned i = 0; i < 16; ++i) cl[i] = 4;
    return cl;
  }

  void Literal(unsigned symbol) { sink_.Code(literalCodes_[symbol], literal_[symbol]); }
  void Distance(unsigned symbol) { sink_.Code(distanceCodes_[symbol], distance_[symbol]); }

 private:
  BitSink& sink_;
  std::vector<unsigned> literal_;
  std::vector<unsigned> distance_;
  std::vector<uint32_t> literalCodes_;
  std::vector<uint32_t> distanceCodes_;
};

// Fixed-code literal/length symbol.
inline void FixedLiteral(BitSink& sink, unsigned symbol) {
  if (symbol < 144) sink.Code(0x30 + symbol, 8);
  else if (symbol < 256) sink.Code(0x190 + symbol - 144, 9);
  else if (symbol < 280) sink.Code(symbol - 256, 7);
  else sink.Code(0xc0 + symbol - 280, 8);
}

}  // namespace bh::test
