#pragma once
// The constant Unicode 9.0 tables behind the character look-ups and the text
// folding. The data lives in UnicodeTables.cpp, written by
// tools/gen_unicode_tables.js; read it through UnicodeProperties.h and
// TextFold.h rather than directly.
//
// To keep the generated source small the tables are written as text: every
// number in base 32, most significant digit first, its last digit from
// kFinalDigits and the digits before it from kLeadingDigits. Sorted tables
// hold the differences between neighbours. The text is turned back into
// plain arrays at compile time, so the program sees ordinary constant
// arrays.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace bh::unicode_tables {

inline constexpr std::string_view kFinalDigits = "0123456789abcdefghijklmnopqrstuv";
inline constexpr std::string_view kLeadingDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZ@#$%&*";

enum class Coding { Plain, Differences };

template <typename T, size_t N>
consteval std::array<T, N> DecodeTable(std::string_view text, Coding coding) {
  std::array<T, N> out{};
  size_t count = 0;
  uint64_t value = 0;
  uint64_t previous = 0;
  for (char c : text) {
    if (size_t digit = kLeadingDigits.find(c); digit != std::string_view::npos) {
      value = value * 32 + digit;
      continue;
    }
    size_t digit = kFinalDigits.find(c);
    if (digit == std::string_view::npos) throw "bad digit in a Unicode table";
    value = value * 32 + digit;
    if (coding == Coding::Differences) value += previous;
    if (count == N) throw "Unicode table longer than declared";
    out[count++] = static_cast<T>(value);
    previous = value;
    value = 0;
  }
  if (count != N) throw "Unicode table shorter than declared";
  return out;
}

// Word-break classes: range starts shifted left by 5, the class in the low
// 5 bits; a range runs up to the next start.
extern const std::span<const uint32_t> kWordBreakRanges;
// General categories, coded as the word-break ranges.
extern const std::span<const uint32_t> kCategoryRanges;
// Code points with a combining class other than 0, shifted left by 8, the
// class in the low 8 bits.
extern const std::span<const uint32_t> kCombiningClasses;

// One level of decomposition, canonical and compatibility alike: the mapping
// of kDecompositionKeys[i] is kDecompositionValues[kDecompositionOffsets[i]]
// up to kDecompositionOffsets[i + 1].
extern const std::span<const uint32_t> kDecompositionKeys;
extern const std::span<const uint16_t> kDecompositionOffsets;
extern const std::span<const uint32_t> kDecompositionValues;

// Full case folding (statuses C and F). A non-negative word holds one or two
// BMP code points, the first in its low half and the second (or 0) in its
// high half; a negative word holds a start index into kFoldExtra in bits 0
// to 15 and a count in bits 16 to 30.
extern const std::span<const uint32_t> kFoldKeys;
extern const std::span<const int32_t> kFoldWords;
extern const std::span<const uint32_t> kFoldExtra;

// Accent stripping. Triples: letter << 32 | mark << 16 | mark, pairs:
// letter << 16 | mark, both standing for their first code point; singles:
// letter << 16 | the plain letter it reads as. All sorted.
extern const std::span<const uint64_t> kStripTriples;
extern const std::span<const uint32_t> kStripPairs;
extern const std::span<const uint32_t> kStripSingles;

}  // namespace bh::unicode_tables
