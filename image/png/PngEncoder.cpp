#include "image/png/PngEncoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

#include "image/codec/CodecBuffer.h"
#include "image/codec/Deflate.h"
#include "image/png/PaletteIndexTree.h"
#include "image/png/PngChunk.h"
#include "image/png/PngConvert.h"
#include "image/png/PngScanlines.h"
#include "image/png/PngState.h"

namespace bh {
namespace {

// Bits a grey value needs: 0 and 255 one, multiples of 85 two, of 17 four.
unsigned RequiredBits(uint8_t v) {
  if (v == 0 || v == 255) return 1;
  if (v % 17 == 0) return v % 85 == 0 ? 2 : 4;
  return 8;
}

unsigned ComputeStats(ImageColorStats& stats, const uint8_t* in, unsigned width, unsigned height,
                      const PngColorMode& mode) {
  const size_t n = size_t(width) * height;
  const unsigned bpp = mode.BitsPerPixel();
  bool coloredDone = mode.IsGreyType();
  bool alphaDone = !mode.CanHaveAlpha();
  // Samples never need more bits than the mode gives them; palette indices
  // say nothing about the bits of the colours behind them.
  const unsigned bitsLimit = mode.IsPaletteType() ? 8 : std::min(bpp, 8u);
  bool bitsDone = stats.bits >= bitsLimit;
  size_t maxColors = 257;
  if (bpp <= 8) maxColors = std::min<size_t>(257, stats.colorCount + (size_t(1) << bpp));
  bool countDone = !stats.allowPalette || stats.bits == 16 || stats.colorCount >= maxColors;
  stats.pixelCount += n;

  PaletteIndexTree tree;
  for (unsigned i = 0; i < stats.colorCount && i < 256; ++i) {
    const uint8_t* p = &stats.palette[i * 4];
    tree.Add(p[0], p[1], p[2], p[3], int(i));
  }

  bool sixteen = false;
  if (mode.bitDepth == 16) {
    uint16_t c[4];
    for (size_t i = 0; i < n && !sixteen; ++i) {
      PngReadPixelRgba16(c, in, i, mode);
      for (unsigned k = 0; k < 4; ++k) {
        if ((c[k] & 255) != (c[k] >> 8)) sixteen = true;
      }
    }
    if (sixteen) {
      stats.bits = 16;
      bitsDone = countDone = true;
    }
  }

  if (sixteen) {
    uint16_t c[4];
    for (size_t i = 0; i < n; ++i) {
      PngReadPixelRgba16(c, in, i, mode);
      const unsigned r = c[0], g = c[1], b = c[2], a = c[3];
      if (!coloredDone && (r != g || r != b)) coloredDone = stats.colored = true;
      if (!alphaDone) {
        const bool matchKey = r == stats.keyRed && g == stats.keyGreen && b == stats.keyBlue;
        if (a != 65535 && (a != 0 || (stats.key && !matchKey))) {
          alphaDone = stats.alpha = true;
          stats.key = false;
        } else if (a == 0 && !stats.alpha && !stats.key) {
          stats.key = true;
          stats.keyRed = r;
          stats.keyGreen = g;
          stats.keyBlue = b;
        } else if (a == 65535 && stats.key && matchKey) {
          alphaDone = stats.alpha = true;
          stats.key = false;
        }
      }
      if (alphaDone && countDone && coloredDone && bitsDone) break;
    }
    if (stats.key && !stats.alpha) {
      for (size_t i = 0; i < n; ++i) {
        PngReadPixelRgba16(c, in, i, mode);
        if (c[3] != 0 && c[0] == stats.keyRed && c[1] == stats.keyGreen && c[2] == stats.keyBlue) {
          stats.alpha = true;
          stats.key = false;
          break;
        }
      }
    }
    return 0;
  }

  uint8_t c[4];
  uint8_t previous[4] = {};
  for (size_t i = 0; i < n; ++i) {
    PngReadPixelRgba8(c, in, i, mode);
    // A run of one colour needs no second look-up.
    const bool repeated = i > 0 && std::memcmp(c, previous, 4) == 0;
    std::memcpy(previous, c, 4);
    const uint8_t r = c[0], g = c[1], b = c[2], a = c[3];
    if (!bitsDone && stats.bits < 8) stats.bits = std::max(stats.bits, RequiredBits(r));
    bitsDone = stats.bits >= bitsLimit;
    if (!coloredDone && (r != g || r != b)) {
      coloredDone = stats.colored = true;
      stats.bits = std::max(stats.bits, 8u);
    }
    if (!alphaDone) {
      const bool matchKey = r == stats.keyRed && g == stats.keyGreen && b == stats.keyBlue;
      if (a != 255 && (a != 0 || (stats.key && !matchKey))) {
        alphaDone = stats.alpha = true;
        stats.key = false;
        stats.bits = std::max(stats.bits, 8u);
      } else if (a == 0 && !stats.alpha && !stats.key) {
        stats.key = true;
        stats.keyRed = r;
        stats.keyGreen = g;
        stats.keyBlue = b;
      } else if (a == 255 && stats.key && matchKey) {
        alphaDone = stats.alpha = true;
        stats.key = false;
        stats.bits = std::max(stats.bits, 8u);
      }
    }
    if (!countDone && !repeated && tree.Get(r, g, b, a) < 0) {
      tree.Add(r, g, b, a, int(stats.colorCount));
      if (stats.colorCount < 256) std::memcpy(&stats.palette[stats.colorCount * 4], c, 4);
      ++stats.colorCount;
      countDone = stats.colorCount >= maxColors;
    }
    if (alphaDone && countDone && coloredDone && bitsDone) break;
  }
  if (stats.key && !stats.alpha) {
    // The key only works if no visible pixel has its colour.
    for (size_t i = 0; i < n; ++i) {
      PngReadPixelRgba8(c, in, i, mode);
      if (c[3] != 0 && c[0] == stats.keyRed && c[1] == stats.keyGreen && c[2] == stats.keyBlue) {
        stats.alpha = true;
        stats.key = false;
        stats.bits = std::max(stats.bits, 8u);
        break;
      }
    }
  }
  // Keys are kept as 16-bit values.
  stats.keyRed *= 257;
  stats.keyGreen *= 257;
  stats.keyBlue *= 257;
  return 0;
}

PngColorMode ChooseColorMode(ImageColorStats s, const PngColorMode& raw) {
  PngColorMode mode;
  if (s.key && s.pixelCount <= 16) {
    // A tRNS chunk costs more than an alpha channel for a tiny image.
    s.alpha = true;
    s.key = false;
    s.bits = std::max(s.bits, 8u);
  }
  const bool greyOk = !s.colored && s.allowGrey;
  if (!greyOk) s.bits = std::max(s.bits, 8u);
  const unsigned n = s.colorCount;
  const unsigned paletteBits = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
  bool paletteOk = n >= 1 && n <= 256 && s.bits <= 8;
  if (s.pixelCount < size_t(n) * 2) paletteOk = false;
  if (greyOk && !s.alpha && s.bits <= paletteBits) paletteOk = false;
  if (!s.allowPalette) paletteOk = false;

  if (paletteOk) {
    mode.colorType = kPngPalette;
    mode.bitDepth = paletteBits;
    for (unsigned i = 0; i < n; ++i) {
      const uint8_t* p = &s.palette[i * 4];
      mode.AddPaletteColor(p[0], p[1], p[2], p[3]);
    }
    if (raw.IsPaletteType() && raw.paletteSize >= mode.paletteSize && raw.bitDepth == mode.bitDepth) mode = raw;
    return mode;
  }
  mode.bitDepth = s.bits;
  mode.colorType = s.alpha ? (greyOk ? kPngGreyAlpha : kPngRgba) : (greyOk ? kPngGrey : kPngRgb);
  if (s.key) {
    const unsigned mask = (1u << mode.bitDepth) - 1;
    mode.keyDefined = true;
    mode.keyRed = s.keyRed & mask;
    mode.keyGreen = s.keyGreen & mask;
    mode.keyBlue = s.keyBlue & mask;
  }
  return mode;
}

// Integer approximation of c * log2(c), larger for rows of fewer distinct bytes.
int64_t EntropyTerm(size_t c) {
  const unsigned l = c == 0 ? 0 : unsigned(std::bit_width(c) - 1);
  return int64_t(c) * l + 2 * (int64_t(c) - (int64_t(1) << l));
}

unsigned Filter(uint8_t* out, const uint8_t* in, unsigned width, unsigned height, const PngColorMode& mode,
                const PngEncoderSettings& s) {
  const unsigned bpp = mode.BitsPerPixel();
  if (bpp == 0) return 31;
  const size_t line = PngLineBytes(width, bpp);
  const size_t bw = (bpp + 7) / 8;
  unsigned strategy = s.filterStrategy;
  // Filters rarely help images of indices or packed low-depth samples.
  if (s.plainFilterForPaletteAndLowDepths && (mode.IsPaletteType() || mode.bitDepth < 8)) strategy = 0;
  if (strategy > kPngFilterPerRowList) return 88;
  if (strategy == kPngFilterPerRowList) {
    if (s.rowFilters.size() < height) return 88;
    for (unsigned y = 0; y < height; ++y) {
      if (s.rowFilters[y] > 4) return 88;
    }
  }

  std::array<std::vector<uint8_t>, 5> attempt;
  if (strategy >= kPngFilterMinimumSum && strategy <= kPngFilterBruteForce) {
    for (auto& a : attempt) a.resize(line);
  }
  const uint8_t* prev = nullptr;
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* row = in + y * line;
    uint8_t* dst = out + y * (line + 1);
    unsigned type = 0;
    if (strategy <= kPngFilterPaeth) {
      type = strategy;
    } else if (strategy == kPngFilterPerRowList) {
      type = s.rowFilters[y];
    } else {
      int64_t best = 0;
      for (unsigned t = 0; t < 5; ++t) {
        PngFilterScanline(attempt[t].data(), row, prev, line, bw, t);
        int64_t score = 0;
        if (strategy == kPngFilterMinimumSum) {
          // Small signed deltas score low; filter 0 counts the bytes as they are.
          if (t == 0) {
            for (uint8_t v : attempt[t]) score += v;
          } else {
            for (uint8_t v : attempt[t]) score += std::min<int>(v, 255 - v);
          }
          if (t == 0 || score < best) {
            best = score;
            type = t;
          }
        } else if (strategy == kPngFilterEntropy) {
          std::array<size_t, 256> count{};
          for (uint8_t v : attempt[t]) ++count[v];
          ++count[t];  // the filter type byte is part of the row
          for (size_t c : count) score += EntropyTerm(c);
          if (t == 0 || score > best) {
            best = score;
            type = t;
          }
        } else {
          CompressSettings fixed = s.zlib;
          fixed.blockType = 1;
          CodecBuffer z;
          if (unsigned error = PngZlibCompress(z, attempt[t].data(), line, fixed)) return error;
          score = int64_t(z.Size());
          if (t == 0 || score < best) {
            best = score;
            type = t;
          }
        }
      }
    }
    dst[0] = uint8_t(type);
    PngFilterScanline(dst + 1, row, prev, line, bw, type);
    prev = row;
  }
  return 0;
}

unsigned PrepareScanlines(CodecBuffer& out, const uint8_t* in, unsigned width, unsigned height, const PngInfo& info,
                          const PngEncoderSettings& s) {
  const unsigned bpp = info.color.BitsPerPixel();
  if (bpp == 0) return 31;
  const size_t size = PngFilteredSize(width, height, bpp, info.interlaceMethod);
  if (!out.Resize(size)) return 83;
  std::memset(out.Data(), 0, size);
  if (info.interlaceMethod == 0) {
    const size_t line = PngLineBytes(width, bpp);
    if (bpp < 8 && (size_t(width) * bpp) % 8 != 0) {
      std::vector<uint8_t> padded(line * height);
      PngAddPaddingBits(padded.data(), in, line * 8, size_t(width) * bpp, height);
      return Filter(out.Data(), padded.data(), width, height, info.color, s);
    }
    return Filter(out.Data(), in, width, height, info.color, s);
  }
  const Adam7Passes p = ComputeAdam7Passes(width, height, bpp);
  std::vector<uint8_t> passes(p.packedStart[7]);
  Adam7Interlace(passes.data(), in, width, height, bpp);
  for (int i = 0; i < 7; ++i) {
    const uint8_t* pass = passes.data() + p.packedStart[i];
    std::vector<uint8_t> padded;
    if (bpp < 8) {
      padded.resize(p.paddedStart[i + 1] - p.paddedStart[i]);
      PngAddPaddingBits(padded.data(), pass, PngLineBytes(p.width[i], bpp) * 8, size_t(p.width[i]) * bpp,
                        p.height[i]);
      pass = padded.data();
    }
    if (unsigned error = Filter(out.Data() + p.filteredStart[i], pass, p.width[i], p.height[i], info.color, s)) {
      return error;
    }
  }
  return 0;
}

void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

unsigned WriteChunks(CodecBuffer& out, const PngInfo& info, unsigned width, unsigned height, const PngEncoderSettings& s,
                     const CodecBuffer& zlib) {
  if (!out.Append(kPngSignature, 8)) return 83;
  const PngColorMode& color = info.color;
  uint8_t header[13];
  Put32(header, width);
  Put32(header + 4, height);
  header[8] = uint8_t(color.bitDepth);
  header[9] = uint8_t(color.colorType);
  header[10] = 0;
  header[11] = 0;
  header[12] = uint8_t(info.interlaceMethod);
  if (unsigned error = PngChunkCreate(out, 13, "IHDR", header)) return error;

  const bool palette = color.colorType == kPngPalette ||
                       (s.forcePalette && (color.colorType == kPngRgb || color.colorType == kPngRgba) &&
                        color.paletteSize > 0);
  if (palette) {
    std::vector<uint8_t> plte(color.paletteSize * 3);
    for (size_t i = 0; i < color.paletteSize; ++i) std::memcpy(&plte[i * 3], &color.palette[i * 4], 3);
    if (unsigned error = PngChunkCreate(out, plte.size(), "PLTE", plte.data())) return error;
  }

  std::vector<uint8_t> trns;
  if (color.colorType == kPngPalette) {
    size_t count = 0;
    for (size_t i = 0; i < color.paletteSize; ++i) {
      if (color.palette[i * 4 + 3] != 255) count = i + 1;
    }
    for (size_t i = 0; i < count; ++i) trns.push_back(color.palette[i * 4 + 3]);
  } else if (color.keyDefined && color.colorType == kPngGrey) {
    trns = {uint8_t(color.keyRed >> 8), uint8_t(color.keyRed)};
  } else if (color.keyDefined && color.colorType == kPngRgb) {
    trns = {uint8_t(color.keyRed >> 8),   uint8_t(color.keyRed),  uint8_t(color.keyGreen >> 8),
            uint8_t(color.keyGreen), uint8_t(color.keyBlue >> 8), uint8_t(color.keyBlue)};
  }
  if (!trns.empty()) {
    if (unsigned error = PngChunkCreate(out, trns.size(), "tRNS", trns.data())) return error;
  }
  if (unsigned error = PngChunkCreate(out, zlib.Size(), "IDAT", zlib.Data())) return error;
  return PngChunkCreate(out, 0, "IEND", nullptr);
}

unsigned Encode(CodecBuffer& out, const uint8_t* image, unsigned width, unsigned height, PngState& state) {
  out = CodecBuffer();
  const PngEncoderSettings& s = state.encoder;
  PngInfo info = state.info;
  if ((info.color.colorType == kPngPalette || s.forcePalette) &&
      (info.color.paletteSize == 0 || info.color.paletteSize > 256)) {
    return 68;
  }
  if (s.zlib.blockType > 2) return 61;
  if (info.interlaceMethod > 1) return 71;
  if (unsigned error = PngCheckColorMode(info.color.colorType, info.color.bitDepth)) return error;
  if (unsigned error = PngCheckColorMode(state.raw.colorType, state.raw.bitDepth)) return error;

  if (s.chooseColorMode) {
    ImageColorStats stats;
    if (unsigned error = ComputeStats(stats, image, width, height, state.raw)) return error;
    info.color = ChooseColorMode(stats, state.raw);
  }
  const uint8_t* pixels = image;
  std::vector<uint8_t> converted;
  if (!(info.color == state.raw)) {
    converted.resize(PngRawSize(width, height, info.color));
    if (unsigned error = PngConvert(converted.data(), image, info.color, state.raw, width, height)) return error;
    pixels = converted.data();
  }
  CodecBuffer scanlines;
  if (unsigned error = PrepareScanlines(scanlines, pixels, width, height, info, s)) return error;
  converted = {};
  CodecBuffer zlib;
  if (unsigned error = PngZlibCompress(zlib, scanlines.Data(), scanlines.Size(), s.zlib)) return error;
  scanlines = CodecBuffer();
  if (unsigned error = WriteChunks(out, info, width, height, s, zlib)) {
    out = CodecBuffer();
    return error;
  }
  return 0;
}

}  // namespace

unsigned PngComputeColorStats(ImageColorStats& stats, const uint8_t* image, unsigned width, unsigned height,
                              const PngColorMode& mode) {
  try {
    return ComputeStats(stats, image, width, height, mode);
  } catch (const std::bad_alloc&) {
    return 83;
  }
}

unsigned PngEncode(CodecBuffer& out, const uint8_t* image, unsigned width, unsigned height, PngState& state) {
  try {
    state.error = Encode(out, image, width, height, state);
  } catch (const std::bad_alloc&) {
    out = CodecBuffer();
    state.error = 83;
  }
  return state.error;
}

unsigned PngEncodeAs(CodecBuffer& out, const uint8_t* image, unsigned width, unsigned height, unsigned colorType,
                     unsigned bitDepth) {
  PngState state;
  state.raw = PngColorMode::Make(colorType, bitDepth);
  state.info.color = state.raw;
  return PngEncode(out, image, width, height, state);
}

unsigned PngEncodeRgba(CodecBuffer& out, const uint8_t* image, unsigned width, unsigned height) {
  return PngEncodeAs(out, image, width, height, kPngRgba, 8);
}

unsigned PngEncodeRgb(CodecBuffer& out, const uint8_t* image, unsigned width, unsigned height) {
  return PngEncodeAs(out, image, width, height, kPngRgb, 8);
}

unsigned PngEncodeToVector(std::vector<uint8_t>& out, const uint8_t* image, unsigned width, unsigned height,
                           PngState& state) {
  CodecBuffer buffer;
  if (unsigned error = PngEncode(buffer, image, width, height, state)) return error;
  try {
    out.insert(out.end(), buffer.Data(), buffer.Data() + buffer.Size());
  } catch (const std::bad_alloc&) {
    return state.error = 83;
  }
  return 0;
}

unsigned PngEncodeToVector(std::vector<uint8_t>& out, const std::vector<uint8_t>& image, unsigned width,
                           unsigned height, PngState& state) {
  if (image.size() < PngRawSize(width, height, state.raw)) return state.error = 84;
  return PngEncodeToVector(out, image.data(), width, height, state);
}

unsigned PngEncodeToVector(std::vector<uint8_t>& out, const uint8_t* image, unsigned width, unsigned height,
                           unsigned colorType, unsigned bitDepth) {
  PngState state;
  state.raw = PngColorMode::Make(colorType, bitDepth);
  state.info.color = state.raw;
  return PngEncodeToVector(out, image, width, height, state);
}

unsigned PngEncodeToVector(std::vector<uint8_t>& out, const std::vector<uint8_t>& image, unsigned width,
                           unsigned height, unsigned colorType, unsigned bitDepth) {
  PngState state;
  state.raw = PngColorMode::Make(colorType, bitDepth);
  state.info.color = state.raw;
  return PngEncodeToVector(out, image, width, height, state);
}

}  // namespace bh
