#include "base/text/NaturalCompare.h"

#include <cstdint>
#include <string>

#include "base/text/CaseMapping.h"
#include "base/text/WideText.h"

namespace bh {

namespace {

inline bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads one code point of already converted (hence valid) UTF-16.
uint32_t Next(const std::u16string& s, size_t& i) {
  const char16_t u = s[i++];
  if (u >= 0xD800 && u <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF)
    return 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (uint32_t(s[i++]) - 0xDC00);
  return u;
}

int Sign(long long v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int CompareLogical(const std::u16string& a, const std::u16string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Compare the digit runs by value: skip leading zeros, then the longer
      // run is larger, then digit by digit.
      size_t si = i, sj = j;
      while (si < a.size() && a[si] == u'0') ++si;
      while (sj < b.size() && b[sj] == u'0') ++sj;
      size_t ei = si, ej = sj;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      const size_t li = ei - si, lj = ej - sj;
      if (li != lj) return li < lj ? -1 : 1;
      for (size_t k = 0; k < li; ++k)
        if (a[si + k] != b[sj + k]) return a[si + k] < b[sj + k] ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    const uint32_t ca = ToLowerCodePoint(Next(a, i));
    const uint32_t cb = ToLowerCodePoint(Next(b, j));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return Sign(static_cast<long long>(a.size() - i) - static_cast<long long>(b.size() - j));
}

}  // namespace

int CompareNatural(std::string_view a, std::string_view b) {
  const bool markA = !a.empty() && a[0] == '\x01';
  const bool markB = !b.empty() && b[0] == '\x01';
  if (markA != markB) return markA ? -1 : 1;
  if (markA) {
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  return CompareLogical(Utf8ToWide(a), Utf8ToWide(b));
}

}  // namespace bh
