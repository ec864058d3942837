#include "base/text/WideText.h"

#include <cstring>

#include "base/text/Utf8.h"

namespace bh {

std::u16string Utf8ToWide(const char* text, ptrdiff_t length, TextIndexMap* map, WideTextRule rule) {
  const size_t len = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  std::u16string out;
  if (map) {
    map->byteToUnit.clear();
    map->unitToByte.clear();
    map->byteToUnitFilled = true;
    map->unitToByteFilled = true;
  }
  if (len == 0 && !map) return out;

  // Counting pass so that the output is allocated once.
  size_t units = 0;
  for (size_t pos = 0; pos < len;) {
    uint32_t cp;
    const size_t n = DecodeUtf8Char(text + pos, len - pos, cp);
    if (n) {
      units += cp > 0xFFFF ? 2 : 1;
      pos += n;
    } else {
      ++units;
      ++pos;
    }
  }
  out.reserve(units + 2);
  if (map) {
    map->byteToUnit.reserve(len + 1);
    map->unitToByte.reserve(units + 2);
  }

  for (size_t pos = 0; pos < len;) {
    uint32_t cp;
    size_t n = DecodeUtf8Char(text + pos, len - pos, cp);
    const auto firstUnit = static_cast<uint32_t>(out.size());
    size_t added = 1;
    if (!n) {
      out.push_back(rule == WideTextRule::Exchange ? u'\uFFFD' : u'_');
      n = 1;
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      out.push_back(static_cast<char16_t>(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF)));
      out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
      added = 2;
    }
    if (map) {
      for (size_t i = 0; i < added; ++i) map->unitToByte.push_back(static_cast<uint32_t>(pos));
      for (size_t i = 0; i < n; ++i) map->byteToUnit.push_back(firstUnit);
    }
    pos += n;
  }
  if (map) {
    // Each vector ends with the end position of the other text.
    map->byteToUnit.push_back(static_cast<uint32_t>(out.size()));
    map->unitToByte.push_back(static_cast<uint32_t>(len));
  }
  return out;
}

std::string WideToUtf8(const char16_t* text, ptrdiff_t length, TextIndexMap* map, WideTextRule rule) {
  std::string out;
  if (map) {
    map->byteToUnit.clear();
    map->unitToByte.clear();
    map->byteToUnitFilled = true;
    map->unitToByteFilled = true;
  }
  const bool terminated = length < 0;
  const size_t len = terminated ? SIZE_MAX : static_cast<size_t>(length);
  size_t i = 0;
  auto record = [&](size_t firstUnit, size_t unitCount, size_t bytesBefore) {
    if (!map) return;
    for (size_t k = 0; k < unitCount; ++k) map->unitToByte.push_back(static_cast<uint32_t>(bytesBefore));
    for (size_t k = bytesBefore; k < out.size(); ++k) map->byteToUnit.push_back(static_cast<uint32_t>(firstUnit));
  };
  const bool exchange = rule == WideTextRule::Exchange;
  auto invalid = [&] {
    if (exchange) AppendUtf8(out, 0xFFFD);
    else out.push_back('_');
  };
  while (i < len) {
    const char16_t u = text[i];
    if (terminated && u == 0) break;
    const size_t before = out.size();
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= len) {
        invalid();
        record(i, 1, before);
        break;
      }
      const char16_t next = text[i + 1];
      if (next >= 0xDC00 && next <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (uint32_t(next) - 0xDC00));
        record(i, 2, before);
        i += 2;
        continue;
      }
      invalid();
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      invalid();
    } else if (u != 0 || exchange) {
      AppendUtf8(out, u);
    }
    // A 0 unit inside an explicit length is dropped by the program's rule.
    record(i, 1, before);
    ++i;
  }
  return out;
}

}  // namespace bh
