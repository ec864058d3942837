#pragma once
// Canonical prefix codes of deflate (RFC 1951 3.2.2): code assignment for the
// compressor and a two-level lookup table for the decompressor.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bh {

// Assigns canonical codes to `count` symbols from their code lengths (0 = no
// code). The codes are written most significant bit first, as RFC 1951 sends
// them; lengths above `maxBits` must not occur.
void CanonicalCodes(const unsigned* lengths, size_t count, unsigned maxBits, uint32_t* codes);

// Reverses the low `length` bits of `code`.
uint32_t ReverseBits(uint32_t code, unsigned length);

// Decoding table of one alphabet. The first 512 entries form the root table,
// indexed by the next 9 input bits; longer codes continue in second-level
// tables after it. In a root entry whose length is above 9, the length is the
// longest code sharing that prefix and the value the start of its
// second-level table. Symbol 65535 marks an invalid code.
class HuffmanDecodeTable {
 public:
  static constexpr unsigned kRootBits = 9;
  static constexpr uint16_t kInvalidSymbol = 65535;

  // Returns 0, or 55 when the lengths do not form a prefix code. A code of
  // fewer than two symbols is accepted; its unused entries decode as invalid.
  unsigned Build(const unsigned* lengths, size_t count, unsigned maxBits);

  // Decodes one symbol from `bits` (at least 15 valid bits, least
  // significant first) and sets `used` to its code length.
  uint16_t Decode(uint64_t bits, unsigned& used) const {
    const unsigned root = unsigned(bits) & 511u;
    const unsigned length = length_[root];
    if (length <= kRootBits) {
      used = length;
      return value_[root];
    }
    const unsigned index = value_[root] + ((unsigned(bits) >> kRootBits) & ((1u << (length - kRootBits)) - 1));
    used = length_[index];
    return value_[index];
  }

  const std::vector<unsigned>& Lengths() const { return lengths_; }
  const std::vector<uint32_t>& Codes() const { return codes_; }
  unsigned MaxBits() const { return maxBits_; }

 private:
  std::vector<unsigned> lengths_;
  std::vector<uint32_t> codes_;
  unsigned maxBits_ = 0;
  std::vector<uint8_t> length_;
  std::vector<uint16_t> value_;
};

}  // namespace bh
