#include "image/codec/Checksums.h"

#include <array>

namespace bh {

uint32_t Adler32(const uint8_t* data, size_t size, uint32_t adler) {
  // 5552 is the longest run whose sums cannot overflow 32 bits before the
  // reduction modulo 65521.
  uint32_t s1 = adler & 0xffff;
  uint32_t s2 = adler >> 16;
  while (size > 0) {
    const size_t run = size < 5552 ? size : 5552;
    size -= run;
    for (size_t i = 0; i < run; ++i) {
      s1 += data[i];
      s2 += s1;
    }
    data += run;
    s1 %= 65521;
    s2 %= 65521;
  }
  return (s2 << 16) | s1;
}

namespace {

// Slicing-by-4 tables for the reflected polynomial 0xEDB88320.
struct CrcTables {
  std::array<std::array<uint32_t, 256>, 4> t{};
  constexpr CrcTables() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
      for (int k = 1; k < 4; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xff];
    }
  }
};
constexpr CrcTables kCrc;

}  // namespace

uint32_t PngCrc32(const uint8_t* data, size_t size) {
  uint32_t c = 0xffffffffu;
  while (size >= 4) {
    c ^= uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    c = kCrc.t[3][c & 0xff] ^ kCrc.t[2][(c >> 8) & 0xff] ^ kCrc.t[1][(c >> 16) & 0xff] ^ kCrc.t[0][c >> 24];
    data += 4;
    size -= 4;
  }
  while (size--) c = kCrc.t[0][(c ^ *data++) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

}  // namespace bh
