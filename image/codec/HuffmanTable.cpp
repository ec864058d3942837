#include "image/codec/HuffmanTable.h"

#include <algorithm>
#include <array>

namespace bh {

void CanonicalCodes(const unsigned* lengths, size_t count, unsigned maxBits, uint32_t* codes) {
  std::array<uint32_t, 33> lengthCount{};
  std::array<uint32_t, 33> nextCode{};
  for (size_t i = 0; i < count; ++i) ++lengthCount[lengths[i]];
  lengthCount[0] = 0;
  for (unsigned bits = 1; bits <= maxBits; ++bits) {
    nextCode[bits] = (nextCode[bits - 1] + lengthCount[bits - 1]) << 1;
  }
  for (size_t i = 0; i < count; ++i) codes[i] = lengths[i] ? nextCode[lengths[i]]++ : 0;
}

uint32_t ReverseBits(uint32_t code, unsigned length) {
  uint32_t result = 0;
  for (unsigned i = 0; i < length; ++i) result |= ((code >> (length - 1 - i)) & 1u) << i;
  return result;
}

unsigned HuffmanDecodeTable::Build(const unsigned* lengths, size_t count, unsigned maxBits) {
  constexpr unsigned kRootSize = 1u << kRootBits;
  constexpr uint8_t kUnfilled = 16;
  lengths_.assign(lengths, lengths + count);
  codes_.assign(count, 0);
  maxBits_ = maxBits;
  CanonicalCodes(lengths, count, maxBits, codes_.data());

  // Longest code behind each root slot decides the size of its second level.
  std::array<unsigned, kRootSize> longest{};
  for (size_t i = 0; i < count; ++i) {
    const unsigned l = lengths[i];
    if (l <= kRootBits) continue;
    const unsigned slot = ReverseBits(codes_[i], l) & (kRootSize - 1);
    longest[slot] = std::max(longest[slot], l);
  }
  size_t size = kRootSize;
  for (unsigned l : longest) {
    if (l > kRootBits) size += size_t(1) << (l - kRootBits);
  }
  length_.assign(size, kUnfilled);
  value_.assign(size, 0);
  size_t next = kRootSize;
  for (unsigned slot = 0; slot < kRootSize; ++slot) {
    if (longest[slot] <= kRootBits) continue;
    length_[slot] = uint8_t(longest[slot]);
    value_[slot] = uint16_t(next);
    next += size_t(1) << (longest[slot] - kRootBits);
  }

  size_t present = 0;
  for (size_t i = 0; i < count; ++i) {
    const unsigned l = lengths[i];
    if (l == 0) continue;
    ++present;
    const unsigned reversed = ReverseBits(codes_[i], l);
    if (l <= kRootBits) {
      for (unsigned j = 0; j < (1u << (kRootBits - l)); ++j) {
        const unsigned index = reversed | (j << l);
        if (length_[index] != kUnfilled) return 55;
        length_[index] = uint8_t(l);
        value_[index] = uint16_t(i);
      }
    } else {
      const unsigned slot = reversed & (kRootSize - 1);
      const unsigned tableBits = length_[slot];
      if (tableBits < l) return 55;
      const unsigned start = value_[slot];
      const unsigned rest = reversed >> kRootBits;
      for (unsigned j = 0; j < (1u << (tableBits - l)); ++j) {
        const unsigned index = start + (rest | (j << (l - kRootBits)));
        if (length_[index] != kUnfilled) return 55;
        length_[index] = uint8_t(l);
        value_[index] = uint16_t(i);
      }
    }
  }

  if (present < 2) {
    // Deflate allows a distance code with a single symbol (or none); the
    // entries no code reaches decode as the invalid symbol.
    for (size_t i = 0; i < size; ++i) {
      if (length_[i] != kUnfilled) continue;
      length_[i] = i < kRootSize ? 1 : kRootBits + 1;
      value_[i] = kInvalidSymbol;
    }
    return 0;
  }
  for (uint8_t l : length_) {
    if (l == kUnfilled) return 55;
  }
  return 0;
}

}  // namespace bh
