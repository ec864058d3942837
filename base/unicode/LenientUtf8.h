#pragma once
// Forgiving UTF-8 decoding for text that is only looked at, never repaired:
// bytes that cannot take part in a sequence are skipped, and overlong
// forms, surrogates and values above U+10FFFF pass through undetected
// (callers that write text treat them as having no UTF-8 form).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bh {

// Decodes the next code point at or after `pos`. A lead byte starts a
// sequence of 2, 3 or 4 bytes and abandons an unfinished one; a
// continuation byte with no sequence open is skipped; a byte 0xF8-0xFF is
// skipped and abandons an unfinished sequence; an ASCII byte abandons an
// unfinished sequence and is a code point itself. On success `pos` is just
// after the code point's last byte; false at the end of the text (an
// unfinished sequence there is dropped).
inline bool NextLenientCodePoint(std::string_view text, size_t& pos, uint32_t& codePoint) noexcept {
  uint32_t value = 0;
  unsigned needed = 0;  // continuation bytes still missing
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos++]);
    if (b < 0x80) {
      codePoint = b;
      return true;
    }
    if (b < 0xC0) {
      if (needed == 0) continue;
      value = (value << 6) | (b & 0x3F);
      if (--needed == 0) {
        codePoint = value;
        return true;
      }
    } else if (b < 0xE0) {
      value = b & 0x1F;
      needed = 1;
    } else if (b < 0xF0) {
      value = b & 0x0F;
      needed = 2;
    } else if (b < 0xF8) {
      value = b & 0x07;
      needed = 3;
    } else {
      needed = 0;
    }
  }
  return false;
}

}  // namespace bh
