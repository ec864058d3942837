#include "image/png/PngConvert.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "image/png/PaletteIndexTree.h"
#include "image/png/PngColorMode.h"

namespace bh {
namespace {

// Value of pixel i in a buffer of `bits`-bit pixels (below 8), most significant first.
inline unsigned SubByte(const uint8_t* in, size_t i, unsigned bits) {
  const size_t bit = i * bits;
  return (in[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
}

inline unsigned Be16(const uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; }

#if defined(__x86_64__) && defined(__GNUC__)
// Opaque 8-bit RGB to RGBA four pixels a step where the processor has
// SSSE3: one byte shuffle spreads 12 bytes over 16 and the alpha is ORed in.
// Each step loads 16 bytes, so it stops while at least two more pixels
// follow; returns the number of pixels done.
__attribute__((target("ssse3"))) size_t RgbToRgbaSsse3(uint8_t* out, const uint8_t* in, size_t count) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
  size_t i = 0;
  for (; i + 6 <= count; i += 4) {
    const __m128i rgb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), _mm_or_si128(_mm_shuffle_epi8(rgb, spread), alpha));
  }
  return i;
}

const bool kHaveSsse3 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}();
#endif

// Palette pixels of `Bits` bits (below 8) from pixel `first`: a whole byte
// of them a step, with constant shifts, between single pixels at the edges.
template <unsigned C, unsigned Bits>
void ReadPaletteRow(uint8_t* out, const uint8_t* in, size_t first, size_t end, const uint8_t* palette) {
  constexpr unsigned kPerByte = 8 / Bits;
  constexpr unsigned kMask = (1u << Bits) - 1;
  size_t i = first;
  for (; i < end && i % kPerByte != 0; ++i, out += C) std::memcpy(out, palette + SubByte(in, i, Bits) * 4, C);
  for (; i + kPerByte <= end; i += kPerByte) {
    const unsigned byte = in[i / kPerByte];
    for (unsigned k = 0; k < kPerByte; ++k, out += C) {
      std::memcpy(out, palette + ((byte >> (8 - Bits * (k + 1))) & kMask) * 4, C);
    }
  }
  for (; i < end; ++i, out += C) std::memcpy(out, palette + SubByte(in, i, Bits) * 4, C);
}

// Reads `count` pixels from pixel `first` as 8-bit RGBA and writes them with
// `C` channels (3 drops alpha). One loop per input type, no per-pixel switch.
template <unsigned C>
void ReadRowRgba8(uint8_t* out, const uint8_t* in, size_t first, size_t count, const PngColorMode& mode) {
  const bool key = mode.keyDefined;
  const size_t end = first + count;
  switch (mode.colorType) {
    case kPngGrey:
      if (mode.bitDepth == 8) {
        for (size_t i = first; i < end; ++i, out += C) {
          const uint8_t v = in[i];
          out[0] = out[1] = out[2] = v;
          if constexpr (C == 4) out[3] = key && v == mode.keyRed ? 0 : 255;
        }
      } else if (mode.bitDepth == 16) {
        for (size_t i = first; i < end; ++i, out += C) {
          out[0] = out[1] = out[2] = in[i * 2];
          if constexpr (C == 4) out[3] = key && Be16(in + i * 2) == mode.keyRed ? 0 : 255;
        }
      } else {
        const unsigned max = (1u << mode.bitDepth) - 1;
        for (size_t i = first; i < end; ++i, out += C) {
          const unsigned v = SubByte(in, i, mode.bitDepth);
          out[0] = out[1] = out[2] = uint8_t(v * 255 / max);
          if constexpr (C == 4) out[3] = key && v == mode.keyRed ? 0 : 255;
        }
      }
      break;
    case kPngRgb:
      if (mode.bitDepth == 8 && C == 4 && !key) {
        // Whole words: three colour bytes and an opaque alpha per store;
        // the last pixel is read bytewise so no load passes the input.
        size_t i = first;
#if defined(__x86_64__) && defined(__GNUC__)
        if (kHaveSsse3) {
          const size_t done = RgbToRgbaSsse3(out, in + i * 3, end - i);
          i += done;
          out += done * 4;
        }
#endif
        for (; i + 1 < end; ++i, out += 4) {
          uint32_t v;
          std::memcpy(&v, in + i * 3, 4);
          if constexpr (std::endian::native == std::endian::little) {
            v |= 0xff000000u;
          } else {
            v |= 0xffu;
          }
          std::memcpy(out, &v, 4);
        }
        for (; i < end; ++i, out += 4) {
          out[0] = in[i * 3], out[1] = in[i * 3 + 1], out[2] = in[i * 3 + 2], out[3] = 255;
        }
      } else if (mode.bitDepth == 8) {
        for (size_t i = first; i < end; ++i, out += C) {
          const uint8_t* p = in + i * 3;
          out[0] = p[0];
          out[1] = p[1];
          out[2] = p[2];
          if constexpr (C == 4) {
            out[3] = key && p[0] == mode.keyRed && p[1] == mode.keyGreen && p[2] == mode.keyBlue ? 0 : 255;
          }
        }
      } else {
        for (size_t i = first; i < end; ++i, out += C) {
          const uint8_t* p = in + i * 6;
          out[0] = p[0];
          out[1] = p[2];
          out[2] = p[4];
          if constexpr (C == 4) {
            out[3] = key && Be16(p) == mode.keyRed && Be16(p + 2) == mode.keyGreen && Be16(p + 4) == mode.keyBlue
                         ? 0
                         : 255;
          }
        }
      }
      break;
    case kPngPalette: {
      // Indices past the palette size read the array's default entries.
      const uint8_t* palette = mode.palette.data();
      const unsigned bits = mode.bitDepth;
      if (bits == 8) {
        for (size_t i = first; i < end; ++i, out += C) std::memcpy(out, palette + in[i] * 4, C);
      } else if (bits == 4) {
        ReadPaletteRow<C, 4>(out, in, first, end, palette);
      } else if (bits == 2) {
        ReadPaletteRow<C, 2>(out, in, first, end, palette);
      } else {
        ReadPaletteRow<C, 1>(out, in, first, end, palette);
      }
      break;
    }
    case kPngGreyAlpha: {
      const size_t step = mode.bitDepth == 8 ? 1 : 2;
      for (size_t i = first; i < end; ++i, out += C) {
        const uint8_t* p = in + i * 2 * step;
        out[0] = out[1] = out[2] = p[0];
        if constexpr (C == 4) out[3] = p[step];
      }
      break;
    }
    case kPngRgba:
      if (mode.bitDepth == 8) {
        if constexpr (C == 4) {
          std::memcpy(out, in + first * 4, count * 4);
        } else {
          for (size_t i = first; i < end; ++i, out += C) std::memcpy(out, in + i * 4, 3);
        }
      } else {
        for (size_t i = first; i < end; ++i, out += C) {
          const uint8_t* p = in + i * 8;
          out[0] = p[0];
          out[1] = p[2];
          out[2] = p[4];
          if constexpr (C == 4) out[3] = p[6];
        }
      }
      break;
    default:
      break;
  }
}

inline void Put16(uint8_t* p, unsigned v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// Writes pixel i of an 8-bit-or-less output. Pixels below 8 bits are packed
// most significant first: the first pixel of a byte sets it, the rest OR in.
unsigned WritePixel8(uint8_t* out, size_t i, const PngColorMode& mode, const uint8_t rgba[4],
                     const PaletteIndexTree& tree) {
  auto packed = [&](unsigned value) {
    const unsigned bits = mode.bitDepth;
    const size_t bit = i * bits;
    const unsigned shift = 8 - bits - unsigned(bit & 7);
    if ((bit & 7) == 0) out[bit >> 3] = uint8_t(value << shift);
    else out[bit >> 3] |= uint8_t(value << shift);
  };
  switch (mode.colorType) {
    case kPngGrey:
      if (mode.bitDepth == 8) out[i] = rgba[0];
      else if (mode.bitDepth == 16) out[i * 2] = out[i * 2 + 1] = rgba[0];
      else packed(rgba[0] >> (8 - mode.bitDepth));
      break;
    case kPngGreyAlpha:
      if (mode.bitDepth == 8) {
        out[i * 2] = rgba[0];
        out[i * 2 + 1] = rgba[3];
      } else {
        out[i * 4] = out[i * 4 + 1] = rgba[0];
        out[i * 4 + 2] = out[i * 4 + 3] = rgba[3];
      }
      break;
    case kPngRgb:
    case kPngRgba: {
      const unsigned channels = mode.colorType == kPngRgb ? 3 : 4;
      if (mode.bitDepth == 8) {
        std::memcpy(out + i * channels, rgba, channels);
      } else {
        for (unsigned c = 0; c < channels; ++c) out[(i * channels + c) * 2] = out[(i * channels + c) * 2 + 1] = rgba[c];
      }
      break;
    }
    case kPngPalette: {
      const int index = tree.Get(rgba[0], rgba[1], rgba[2], rgba[3]);
      if (index < 0) return 82;
      if (mode.bitDepth == 8) out[i] = uint8_t(index);
      else packed(unsigned(index));
      break;
    }
    default:
      break;
  }
  return 0;
}

void WritePixel16(uint8_t* out, size_t i, const PngColorMode& mode, const uint16_t rgba[4]) {
  switch (mode.colorType) {
    case kPngGrey: Put16(out + i * 2, rgba[0]); break;
    case kPngGreyAlpha:
      Put16(out + i * 4, rgba[0]);
      Put16(out + i * 4 + 2, rgba[3]);
      break;
    case kPngRgb:
      for (unsigned c = 0; c < 3; ++c) Put16(out + i * 6 + c * 2, rgba[c]);
      break;
    case kPngRgba:
      for (unsigned c = 0; c < 4; ++c) Put16(out + i * 8 + c * 2, rgba[c]);
      break;
    default:
      break;
  }
}

}  // namespace

void PngReadPixelRgba8(uint8_t rgba[4], const uint8_t* in, size_t i, const PngColorMode& mode) {
  ReadRowRgba8<4>(rgba, in, i, 1, mode);
}

void PngReadPixelRgba16(uint16_t rgba[4], const uint8_t* in, size_t i, const PngColorMode& mode) {
  switch (mode.colorType) {
    case kPngGrey: {
      const unsigned v = Be16(in + i * 2);
      rgba[0] = rgba[1] = rgba[2] = uint16_t(v);
      rgba[3] = mode.keyDefined && v == mode.keyRed ? 0 : 65535;
      break;
    }
    case kPngRgb: {
      const uint8_t* p = in + i * 6;
      rgba[0] = uint16_t(Be16(p));
      rgba[1] = uint16_t(Be16(p + 2));
      rgba[2] = uint16_t(Be16(p + 4));
      rgba[3] = mode.keyDefined && rgba[0] == mode.keyRed && rgba[1] == mode.keyGreen && rgba[2] == mode.keyBlue
                    ? 0
                    : 65535;
      break;
    }
    case kPngGreyAlpha: {
      const uint8_t* p = in + i * 4;
      rgba[0] = rgba[1] = rgba[2] = uint16_t(Be16(p));
      rgba[3] = uint16_t(Be16(p + 2));
      break;
    }
    case kPngRgba:
      for (unsigned c = 0; c < 4; ++c) rgba[c] = uint16_t(Be16(in + i * 8 + c * 2));
      break;
    default:
      rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
      break;
  }
}

unsigned PngConvert(uint8_t* out, const uint8_t* in, const PngColorMode& outMode, const PngColorMode& inMode,
                    unsigned width, unsigned height) {
  const size_t n = size_t(width) * height;
  if (inMode.IsPaletteType() && inMode.palette.empty()) return 107;
  if (outMode == inMode) {
    std::memcpy(out, in, PngRawSize(width, height, inMode));
    return 0;
  }
  try {
    PaletteIndexTree tree;
    if (outMode.IsPaletteType()) {
      // Without entries of its own, the output takes the input's palette.
      const PngColorMode& source = outMode.paletteSize ? outMode : inMode;
      if (outMode.paletteSize == 0 && inMode.IsPaletteType() && inMode.bitDepth == outMode.bitDepth) {
        std::memcpy(out, in, PngRawSize(width, height, inMode));
        return 0;
      }
      const size_t count = std::min<size_t>(size_t(1) << outMode.bitDepth, source.paletteSize);
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &source.palette[i * 4];
        tree.Add(p[0], p[1], p[2], p[3], int(i));
      }
    }

    if (inMode.bitDepth == 16 && outMode.bitDepth == 16) {
      uint16_t rgba[4];
      for (size_t i = 0; i < n; ++i) {
        PngReadPixelRgba16(rgba, in, i, inMode);
        WritePixel16(out, i, outMode, rgba);
      }
      return 0;
    }
    if (outMode.bitDepth == 8 && outMode.colorType == kPngRgba) {
      ReadRowRgba8<4>(out, in, 0, n, inMode);
      return 0;
    }
    if (outMode.bitDepth == 8 && outMode.colorType == kPngRgb) {
      ReadRowRgba8<3>(out, in, 0, n, inMode);
      return 0;
    }
    // Anything else goes through 8-bit RGBA, a slice of pixels at a time.
    constexpr size_t kSlice = 1024;
    uint8_t rgba[kSlice * 4];
    for (size_t start = 0; start < n; start += kSlice) {
      const size_t count = std::min(kSlice, n - start);
      ReadRowRgba8<4>(rgba, in, start, count, inMode);
      for (size_t k = 0; k < count; ++k) {
        if (unsigned error = WritePixel8(out, start + k, outMode, rgba + k * 4, tree)) return error;
      }
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return 83;
  }
}

}  // namespace bh
