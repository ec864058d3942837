#pragma once
// Properties of single code points from Unicode 9.0: the word-break class
// (UAX #29, with this system's own adjustments), the general category and
// its major class, the canonical combining class, and the decomposition and
// case-folding mappings that the text folding applies. Every look-up is a
// binary search over constant arrays; none allocates or fails.
#include <cstdint>
#include <span>

namespace bh {

// Word_Break of Unicode 9.0, except that U+0020, U+00A0 and U+202F form the
// class Space, U+002E is MidNum, and U+005F and U+FF3F are Other. The values
// are fixed: they are part of the interface.
enum class WordBreak : uint8_t {
  Other = 0,
  LF = 1,
  Newline = 2,
  CR = 3,
  Space = 4,
  DoubleQuote = 5,
  SingleQuote = 6,
  MidNum = 7,
  Numeric = 8,
  MidLetter = 9,
  ALetter = 10,
  Format = 11,
  Extend = 12,
  HebrewLetter = 13,
  ZWJ = 14,
  MidNumLet = 15,
  ExtendNumLet = 16,
  EBase = 17,
  GlueAfterZwj = 18,
  Katakana = 19,
  RegionalIndicator = 20,
  EModifier = 21,
  EBaseGAZ = 22,
};

// General_Category, numbered in order of first appearance from U+0000.
enum class Category : uint8_t {
  Cn = 0, Cc = 1, Zs = 2, Po = 3, Sc = 4, Ps = 5, Pe = 6, Sm = 7, Pd = 8, Nd = 9,
  Lu = 10, Sk = 11, Pc = 12, Ll = 13, So = 14, Lo = 15, Pi = 16, Cf = 17, No = 18, Pf = 19,
  Lt = 20, Lm = 21, Mn = 22, Me = 23, Mc = 24, Nl = 25, Zl = 26, Zp = 27, Cs = 28, Co = 29,
};

// The major class of a general category.
enum class MajorClass : uint8_t {
  Unassigned = 0,
  Other = 1,
  Separator = 2,
  Punctuation = 3,
  Symbol = 4,
  Number = 5,
  Letter = 6,
  Mark = 7,
};

WordBreak WordBreakClass(uint32_t codePoint) noexcept;
// Cn for unassigned code points and everything above U+10FFFF.
Category GeneralCategory(uint32_t codePoint) noexcept;
MajorClass CharClass(uint32_t codePoint) noexcept;
MajorClass MajorClassOf(Category category) noexcept;
// 0 (a starter) for every code point without a class of its own.
uint8_t CombiningClass(uint32_t codePoint) noexcept;

// The one-level decomposition mapping (canonical or compatibility) of a
// code point; empty when it has none. Hangul syllables decompose by rule
// and are not in the table.
std::span<const uint32_t> DecompositionOf(uint32_t codePoint) noexcept;

// The full case folding of a code point (one to three code points), written
// to `out`; returns the count, 0 when the code point does not fold.
size_t CaseFoldingOf(uint32_t codePoint, uint32_t (&out)[3]) noexcept;

}  // namespace bh
