#include "base/text/LeadingSpace.h"

#include <cstdint>

namespace bh {

namespace {

// Length of the white-space character at `p` (1 to 3 bytes), or 0.
size_t SpaceLength(const unsigned char* p, size_t left) noexcept {
  if (p[0] <= 0x20) return 1;
  if (left >= 2 && p[0] == 0xC2 && (p[1] == 0x85 || p[1] == 0xA0)) return 2;
  if (left < 3) return 0;
  const uint32_t cp = (uint32_t(p[0] & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  if ((p[0] & 0xF0) != 0xE0 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
  const bool space = cp == 0x1680 || cp == 0x180E || (cp >= 0x2000 && cp <= 0x200D) || cp == 0x2028 ||
                     cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x2060 || cp == 0x3000 ||
                     cp == 0xFEFF;
  return space ? 3 : 0;
}

}  // namespace

std::string TrimLeadingSpace(std::string text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t at = 0;
  while (at < text.size()) {
    const size_t n = SpaceLength(p + at, text.size() - at);
    if (!n) break;
    at += n;
  }
  text.erase(0, at);
  return text;
}

}  // namespace bh
