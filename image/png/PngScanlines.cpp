#include "image/png/PngScanlines.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/png/PngColorMode.h"

namespace bh {
namespace {

constexpr unsigned kAdam7X[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr unsigned kAdam7Y[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr unsigned kAdam7Dx[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr unsigned kAdam7Dy[7] = {8, 8, 8, 4, 4, 2, 2};

inline unsigned ReadBit(const uint8_t* data, size_t bit) { return (data[bit >> 3] >> (7 - (bit & 7))) & 1; }

inline void WriteBit(uint8_t* data, size_t bit, unsigned value) {
  const uint8_t mask = uint8_t(1u << (7 - (bit & 7)));
  if (value) data[bit >> 3] |= mask;
  else data[bit >> 3] &= uint8_t(~mask);
}

inline uint8_t Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  const int ab = pb <= pc ? b : c;
  return uint8_t(pa <= pb && pa <= pc ? a : ab);
}

// Adds the row above to a row, 16 bytes a step.
void UnfilterUp(uint8_t* r, const uint8_t* sc, const uint8_t* pr, size_t length) {
  typedef uint8_t Bytes16 __attribute__((vector_size(16)));
  size_t i = 0;
  for (; i + 16 <= length; i += 16) {
    Bytes16 a, b;
    std::memcpy(&a, sc + i, 16);
    std::memcpy(&b, pr + i, 16);
    a += b;
    std::memcpy(r + i, &a, 16);
  }
  for (; i < length; ++i) r[i] = uint8_t(sc[i] + pr[i]);
}

#if defined(__SSE2__)
// Sub, Average and Paeth of 3- and 4-byte pixels, one pixel a step in
// 16-bit lanes, with a row above. Each pixel is read before it is written,
// as the in-place use needs.
template <size_t Bw>
void UnfilterPixels(uint8_t* r, const uint8_t* sc, const uint8_t* pr, unsigned type, size_t length) {
  const __m128i zero = _mm_setzero_si128();
  auto load = [&](const uint8_t* p) {
    uint32_t v;
    if constexpr (Bw == 4) {
      std::memcpy(&v, p, 4);
    } else {
      // Assembled in a register: a 3-byte copy into a word goes through
      // memory, and the word load after the byte stores stalls.
      v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), zero);
  };
  // The sum stays in 16-bit lanes, masked to bytes: the next pixel waits
  // only for the add and the mask, and the packing for the store runs aside.
  const __m128i low = _mm_set1_epi16(0xff);
  auto store = [&](uint8_t* p, __m128i filtered, __m128i predictor) {
    const __m128i sum = _mm_and_si128(_mm_add_epi16(filtered, predictor), low);
    const uint32_t v = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(sum, zero)));
    std::memcpy(p, &v, Bw);
    return sum;
  };
  __m128i a = zero;  // left
  __m128i c = zero;  // upper left
  for (size_t i = 0; i + Bw <= length; i += Bw) {
    const __m128i x = load(sc + i);
    if (type == 1) {
      a = store(r + i, x, a);
    } else if (type == 3) {
      const __m128i b = load(pr + i);
      a = store(r + i, x, _mm_srli_epi16(_mm_add_epi16(a, b), 1));
    } else {
      const __m128i b = load(pr + i);
      const __m128i bc = _mm_sub_epi16(b, c);
      const __m128i ac = _mm_sub_epi16(a, c);
      const __m128i abc = _mm_add_epi16(bc, ac);
      const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
      const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
      const __m128i pc = _mm_max_epi16(abc, _mm_sub_epi16(zero, abc));
      // a where pa <= pb and pa <= pc, else b where pb <= pc, else c.
      const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
      const __m128i notB = _mm_cmpgt_epi16(pb, pc);
      const __m128i bOrC = _mm_or_si128(_mm_andnot_si128(notB, b), _mm_and_si128(notB, c));
      const __m128i predictor = _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bOrC));
      a = store(r + i, x, predictor);
      c = b;
    }
  }
}
#endif

// Reverses one row's filter. `recon` may lie before `scan` in the same
// buffer: every byte is read before anything at or after its position is
// written.
unsigned UnfilterScanline(uint8_t* r, const uint8_t* sc, const uint8_t* pr, size_t bw, unsigned type,
                          size_t length) {
#if defined(__SSE2__)
  if ((type == 1 || (pr && (type == 3 || type == 4))) && (bw == 3 || bw == 4)) {
    if (bw == 3) UnfilterPixels<3>(r, sc, pr, type, length);
    else UnfilterPixels<4>(r, sc, pr, type, length);
    return 0;
  }
#endif
  switch (type) {
    case 0:
      std::memmove(r, sc, length);
      break;
    case 1:
      for (size_t i = 0; i < bw && i < length; ++i) r[i] = sc[i];
      for (size_t i = bw; i < length; ++i) r[i] = uint8_t(sc[i] + r[i - bw]);
      break;
    case 2:
      if (pr) {
        UnfilterUp(r, sc, pr, length);
      } else {
        std::memmove(r, sc, length);
      }
      break;
    case 3:
      if (pr) {
        for (size_t i = 0; i < bw && i < length; ++i) r[i] = uint8_t(sc[i] + (pr[i] >> 1));
        for (size_t i = bw; i < length; ++i) r[i] = uint8_t(sc[i] + ((r[i - bw] + pr[i]) >> 1));
      } else {
        for (size_t i = 0; i < bw && i < length; ++i) r[i] = sc[i];
        for (size_t i = bw; i < length; ++i) r[i] = uint8_t(sc[i] + (r[i - bw] >> 1));
      }
      break;
    case 4:
      if (pr) {
        for (size_t i = 0; i < bw && i < length; ++i) r[i] = uint8_t(sc[i] + pr[i]);
        for (size_t i = bw; i < length; ++i) r[i] = uint8_t(sc[i] + Paeth(r[i - bw], pr[i], pr[i - bw]));
      } else {
        for (size_t i = 0; i < bw && i < length; ++i) r[i] = sc[i];
        for (size_t i = bw; i < length; ++i) r[i] = uint8_t(sc[i] + r[i - bw]);
      }
      break;
    default:
      return 36;
  }
  return 0;
}

}  // namespace

Adam7Passes ComputeAdam7Passes(unsigned width, unsigned height, unsigned bpp) {
  Adam7Passes p;
  for (int i = 0; i < 7; ++i) {
    p.width[i] = unsigned((size_t(width) + kAdam7Dx[i] - kAdam7X[i] - 1) / kAdam7Dx[i]);
    p.height[i] = unsigned((size_t(height) + kAdam7Dy[i] - kAdam7Y[i] - 1) / kAdam7Dy[i]);
    if (p.width[i] == 0) p.height[i] = 0;
    if (p.height[i] == 0) p.width[i] = 0;
  }
  for (int i = 0; i < 7; ++i) {
    const size_t line = PngLineBytes(p.width[i], bpp);
    p.filteredStart[i + 1] = p.filteredStart[i] + (p.width[i] && p.height[i] ? p.height[i] * (1 + line) : 0);
    p.paddedStart[i + 1] = p.paddedStart[i] + p.height[i] * line;
    p.packedStart[i + 1] = p.packedStart[i] + PngRawSizeBits(p.width[i], p.height[i], bpp);
  }
  return p;
}

size_t PngFilteredSize(unsigned width, unsigned height, unsigned bpp, unsigned interlaceMethod) {
  if (interlaceMethod == 1) return ComputeAdam7Passes(width, height, bpp).filteredStart[7];
  return size_t(height) * (1 + PngLineBytes(width, bpp));
}

unsigned PngUnfilter(uint8_t* out, const uint8_t* in, unsigned width, unsigned height, unsigned bpp) {
  const size_t bw = (bpp + 7) / 8;
  const size_t line = PngLineBytes(width, bpp);
  const uint8_t* prev = nullptr;
  for (size_t y = 0; y < height; ++y) {
    uint8_t* recon = out + line * y;
    const uint8_t* row = in + (line + 1) * y;
    if (unsigned error = UnfilterScanline(recon, row + 1, prev, bw, row[0], line)) return error;
    prev = recon;
  }
  return 0;
}

void PngFilterScanline(uint8_t* out, const uint8_t* row, const uint8_t* prev, size_t length, size_t bw,
                       unsigned type) {
  switch (type) {
    case 0:
      std::memcpy(out, row, length);
      break;
    case 1:
      for (size_t i = 0; i < bw && i < length; ++i) out[i] = row[i];
      for (size_t i = bw; i < length; ++i) out[i] = uint8_t(row[i] - row[i - bw]);
      break;
    case 2:
      if (prev) {
        for (size_t i = 0; i < length; ++i) out[i] = uint8_t(row[i] - prev[i]);
      } else {
        std::memcpy(out, row, length);
      }
      break;
    case 3:
      if (prev) {
        for (size_t i = 0; i < bw && i < length; ++i) out[i] = uint8_t(row[i] - (prev[i] >> 1));
        for (size_t i = bw; i < length; ++i) out[i] = uint8_t(row[i] - ((row[i - bw] + prev[i]) >> 1));
      } else {
        for (size_t i = 0; i < bw && i < length; ++i) out[i] = row[i];
        for (size_t i = bw; i < length; ++i) out[i] = uint8_t(row[i] - (row[i - bw] >> 1));
      }
      break;
    case 4:
      if (prev) {
        for (size_t i = 0; i < bw && i < length; ++i) out[i] = uint8_t(row[i] - prev[i]);
        for (size_t i = bw; i < length; ++i) out[i] = uint8_t(row[i] - Paeth(row[i - bw], prev[i], prev[i - bw]));
      } else {
        for (size_t i = 0; i < bw && i < length; ++i) out[i] = row[i];
        for (size_t i = bw; i < length; ++i) out[i] = uint8_t(row[i] - row[i - bw]);
      }
      break;
    default:
      break;
  }
}

void PngRemovePaddingBits(uint8_t* out, const uint8_t* in, size_t outBits, size_t inBits, unsigned height) {
  size_t ibp = 0;
  size_t obp = 0;
  for (unsigned y = 0; y < height; ++y) {
    for (size_t x = 0; x < outBits; ++x) WriteBit(out, obp++, ReadBit(in, ibp++));
    ibp += inBits - outBits;
  }
}

void PngAddPaddingBits(uint8_t* out, const uint8_t* in, size_t outBits, size_t inBits, unsigned height) {
  size_t ibp = 0;
  size_t obp = 0;
  for (unsigned y = 0; y < height; ++y) {
    for (size_t x = 0; x < inBits; ++x) WriteBit(out, obp++, ReadBit(in, ibp++));
    for (size_t x = inBits; x < outBits; ++x) WriteBit(out, obp++, 0);
  }
}

void Adam7Deinterlace(uint8_t* image, const uint8_t* passes, unsigned width, unsigned height, unsigned bpp) {
  const Adam7Passes p = ComputeAdam7Passes(width, height, bpp);
  if (bpp >= 8) {
    const size_t bytes = bpp / 8;
    for (int i = 0; i < 7; ++i) {
      for (size_t y = 0; y < p.height[i]; ++y) {
        for (size_t x = 0; x < p.width[i]; ++x) {
          const size_t from = p.packedStart[i] + (y * p.width[i] + x) * bytes;
          const size_t to = ((kAdam7Y[i] + y * kAdam7Dy[i]) * width + kAdam7X[i] + x * kAdam7Dx[i]) * bytes;
          std::memcpy(image + to, passes + from, bytes);
        }
      }
    }
    return;
  }
  for (int i = 0; i < 7; ++i) {
    const size_t inLine = size_t(bpp) * p.width[i];
    const size_t outLine = size_t(bpp) * width;
    for (size_t y = 0; y < p.height[i]; ++y) {
      for (size_t x = 0; x < p.width[i]; ++x) {
        size_t ibp = 8 * p.packedStart[i] + y * inLine + x * bpp;
        size_t obp = (kAdam7Y[i] + y * kAdam7Dy[i]) * outLine + (kAdam7X[i] + x * kAdam7Dx[i]) * bpp;
        for (unsigned b = 0; b < bpp; ++b) WriteBit(image, obp++, ReadBit(passes, ibp++));
      }
    }
  }
}

void Adam7Interlace(uint8_t* passes, const uint8_t* image, unsigned width, unsigned height, unsigned bpp) {
  const Adam7Passes p = ComputeAdam7Passes(width, height, bpp);
  if (bpp >= 8) {
    const size_t bytes = bpp / 8;
    for (int i = 0; i < 7; ++i) {
      for (size_t y = 0; y < p.height[i]; ++y) {
        for (size_t x = 0; x < p.width[i]; ++x) {
          const size_t to = p.packedStart[i] + (y * p.width[i] + x) * bytes;
          const size_t from = ((kAdam7Y[i] + y * kAdam7Dy[i]) * width + kAdam7X[i] + x * kAdam7Dx[i]) * bytes;
          std::memcpy(passes + to, image + from, bytes);
        }
      }
    }
    return;
  }
  for (int i = 0; i < 7; ++i) {
    const size_t outLine = size_t(bpp) * p.width[i];
    const size_t inLine = size_t(bpp) * width;
    for (size_t y = 0; y < p.height[i]; ++y) {
      for (size_t x = 0; x < p.width[i]; ++x) {
        size_t obp = 8 * p.packedStart[i] + y * outLine + x * bpp;
        size_t ibp = (kAdam7Y[i] + y * kAdam7Dy[i]) * inLine + (kAdam7X[i] + x * kAdam7Dx[i]) * bpp;
        for (unsigned b = 0; b < bpp; ++b) WriteBit(passes, obp++, ReadBit(image, ibp++));
      }
    }
  }
}

}  // namespace bh
