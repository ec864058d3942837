#include "base/text/CaseMapping.h"

#include <cwctype>
#include <locale.h>

#include "base/text/WideText.h"

namespace bh {

namespace {

locale_t CaseLocale() {
  // Made once and never freed: it is used until the process ends.
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return locale;
}

template <typename Map>
std::string MapCase(std::string_view text, Map map) {
  // Through UTF-16 so that invalid bytes and the NUL rule behave exactly as
  // the conversions do.
  std::u16string wide = Utf8ToWide(text);
  std::string out;
  out.reserve(text.size());
  bool mapping = true;
  std::u16string mapped;
  mapped.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    char16_t u = wide[i];
    if (u == 0) {
      mapping = false;
      mapped.push_back(u);
      continue;
    }
    if (!mapping) {
      mapped.push_back(u);
      continue;
    }
    uint32_t cp = u;
    bool pair = false;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (uint32_t(wide[i + 1]) - 0xDC00);
      pair = true;
    }
    uint32_t m = map(cp);
    // Keep the length class of the character: a mapping that would leave or
    // enter the supplementary planes is not applied.
    if ((m > 0xFFFF) != (cp > 0xFFFF) || (m >= 0xD800 && m <= 0xDFFF)) m = cp;
    if (pair) {
      mapped.push_back(static_cast<char16_t>(0xD800 | (((m - 0x10000) >> 10) & 0x3FF)));
      mapped.push_back(static_cast<char16_t>(0xDC00 | (m & 0x3FF)));
      ++i;
    } else {
      mapped.push_back(static_cast<char16_t>(m));
    }
  }
  return WideToUtf8(mapped);
}

}  // namespace

uint32_t ToLowerCodePoint(uint32_t cp) noexcept {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  const locale_t l = CaseLocale();
  if (!l) return cp;
  return static_cast<uint32_t>(towlower_l(static_cast<wint_t>(cp), l));
}

uint32_t ToUpperCodePoint(uint32_t cp) noexcept {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  const locale_t l = CaseLocale();
  if (!l) return cp;
  return static_cast<uint32_t>(towupper_l(static_cast<wint_t>(cp), l));
}

std::string ToLowerUtf8(std::string_view text) { return MapCase(text, ToLowerCodePoint); }
std::string ToUpperUtf8(std::string_view text) { return MapCase(text, ToUpperCodePoint); }

}  // namespace bh
