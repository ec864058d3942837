#include "base/unicode/UnicodeProperties.h"

#include <algorithm>

#include "base/unicode/UnicodeTables.h"

namespace bh {

namespace t = unicode_tables;

namespace {

// The value of the range that holds `codePoint` in a table of range starts
// shifted left by `shift` with the value in the low bits.
uint32_t RangeValue(std::span<const uint32_t> ranges, uint32_t codePoint, unsigned shift) noexcept {
  // Past the largest code point every range table ends in the same range.
  const uint64_t probe = (uint64_t{std::min<uint32_t>(codePoint, 0x10FFFF)} << shift) | ((1u << shift) - 1);
  auto it = std::upper_bound(ranges.begin(), ranges.end(), probe,
                             [](uint64_t p, uint32_t entry) { return p < entry; });
  if (it == ranges.begin()) return 0;
  return *(it - 1) & ((1u << shift) - 1);
}

}  // namespace

WordBreak WordBreakClass(uint32_t codePoint) noexcept {
  return static_cast<WordBreak>(RangeValue(t::kWordBreakRanges, codePoint, 5));
}

Category GeneralCategory(uint32_t codePoint) noexcept {
  if (codePoint > 0x10FFFF) return Category::Cn;
  return static_cast<Category>(RangeValue(t::kCategoryRanges, codePoint, 5));
}

MajorClass MajorClassOf(Category category) noexcept {
  using C = Category;
  switch (category) {
    case C::Cn: return MajorClass::Unassigned;
    case C::Cc: case C::Cf: case C::Cs: case C::Co: return MajorClass::Other;
    case C::Zs: case C::Zl: case C::Zp: return MajorClass::Separator;
    case C::Po: case C::Ps: case C::Pe: case C::Pd: case C::Pc: case C::Pi: case C::Pf:
      return MajorClass::Punctuation;
    case C::Sc: case C::Sm: case C::Sk: case C::So: return MajorClass::Symbol;
    case C::Nd: case C::No: case C::Nl: return MajorClass::Number;
    case C::Lu: case C::Ll: case C::Lo: case C::Lt: case C::Lm: return MajorClass::Letter;
    case C::Mn: case C::Me: case C::Mc: return MajorClass::Mark;
  }
  return MajorClass::Other;
}

MajorClass CharClass(uint32_t codePoint) noexcept { return MajorClassOf(GeneralCategory(codePoint)); }

uint8_t CombiningClass(uint32_t codePoint) noexcept {
  if (codePoint > 0x10FFFF) return 0;
  const uint32_t probe = codePoint << 8;
  auto it = std::lower_bound(t::kCombiningClasses.begin(), t::kCombiningClasses.end(), probe);
  if (it == t::kCombiningClasses.end() || (*it >> 8) != codePoint) return 0;
  return static_cast<uint8_t>(*it & 0xFF);
}

std::span<const uint32_t> DecompositionOf(uint32_t codePoint) noexcept {
  auto it = std::lower_bound(t::kDecompositionKeys.begin(), t::kDecompositionKeys.end(), codePoint);
  if (it == t::kDecompositionKeys.end() || *it != codePoint) return {};
  const size_t i = static_cast<size_t>(it - t::kDecompositionKeys.begin());
  const size_t first = t::kDecompositionOffsets[i];
  const size_t last = t::kDecompositionOffsets[i + 1];
  return t::kDecompositionValues.subspan(first, last - first);
}

size_t CaseFoldingOf(uint32_t codePoint, uint32_t (&out)[3]) noexcept {
  auto it = std::lower_bound(t::kFoldKeys.begin(), t::kFoldKeys.end(), codePoint);
  if (it == t::kFoldKeys.end() || *it != codePoint) return 0;
  const int32_t word = t::kFoldWords[static_cast<size_t>(it - t::kFoldKeys.begin())];
  if (word >= 0) {
    const uint32_t w = static_cast<uint32_t>(word);
    out[0] = w & 0xFFFF;
    out[1] = w >> 16;
    return out[1] != 0 ? 2 : 1;
  }
  const uint32_t w = static_cast<uint32_t>(word);
  const size_t start = w & 0xFFFF;
  const size_t count = std::min<size_t>((w >> 16) & 0x7FFF, 3);
  for (size_t i = 0; i < count; ++i) out[i] = t::kFoldExtra[start + i];
  return count;
}

}  // namespace bh
