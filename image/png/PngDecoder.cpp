#include "image/png/PngDecoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "image/codec/CodecBuffer.h"
#include "image/codec/Inflate.h"
#include "image/png/PngChunk.h"
#include "image/png/PngConvert.h"
#include "image/png/PngScanlines.h"
#include "image/png/PngState.h"

namespace bh {
namespace {

// Deflate turns one input bit into at most 129 output bytes (a 258-byte
// match coded in one bit of length code and one bit of distance code).
constexpr size_t kMaxInflateRatio = 1032;

inline unsigned Be16(const uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; }

unsigned ReadHeader(unsigned& width, unsigned& height, PngState& state, const uint8_t* in, size_t size) {
  if (!in || size == 0) return 48;
  if (size <= 32) return 27;
  if (std::memcmp(in, kPngSignature, 8) != 0) return 28;
  if (PngChunkLength(in + 8) != 13) return 94;
  if (!PngChunkTypeIs(in + 8, "IHDR")) return 29;
  PngInfo& info = state.info;
  width = uint32_t(in[16]) << 24 | uint32_t(in[17]) << 16 | uint32_t(in[18]) << 8 | in[19];
  height = uint32_t(in[20]) << 24 | uint32_t(in[21]) << 16 | uint32_t(in[22]) << 8 | in[23];
  info.color.ClearPalette();
  info.color.keyDefined = false;
  info.color.bitDepth = in[24];
  info.color.colorType = in[25];
  info.compressionMethod = in[26];
  info.filterMethod = in[27];
  info.interlaceMethod = in[28];
  if (width == 0 || height == 0) return 93;
  if (unsigned error = PngCheckColorMode(info.color.colorType, info.color.bitDepth)) return error;
  if (info.compressionMethod != 0) return 32;
  if (info.filterMethod != 0) return 33;
  if (info.interlaceMethod > 1) return 34;
  if (!state.decoder.ignoreCrc && PngChunkCrcWrong(in + 8)) return 57;
  return 0;
}

unsigned ReadPalette(PngColorMode& color, const uint8_t* data, size_t length) {
  const size_t entries = length / 3;
  if (entries == 0 || entries > 256) return 38;
  color.ResetPaletteArray();
  for (size_t i = 0; i < entries; ++i) {
    std::memcpy(&color.palette[i * 4], data + i * 3, 3);
    color.palette[i * 4 + 3] = 255;
  }
  color.paletteSize = entries;
  return 0;
}

unsigned ReadTransparency(PngColorMode& color, const uint8_t* data, size_t length) {
  switch (color.colorType) {
    case kPngPalette:
      if (length > color.paletteSize) return 39;
      for (size_t i = 0; i < length; ++i) color.palette[i * 4 + 3] = data[i];
      return 0;
    case kPngGrey:
      if (length != 2) return 30;
      color.keyDefined = true;
      color.keyRed = color.keyGreen = color.keyBlue = Be16(data);
      return 0;
    case kPngRgb:
      if (length != 6) return 41;
      color.keyDefined = true;
      color.keyRed = Be16(data);
      color.keyGreen = Be16(data + 2);
      color.keyBlue = Be16(data + 4);
      return 0;
    default:
      return 42;
  }
}

// Joins the IDAT data and reads PLTE and tRNS into the file info.
unsigned ReadChunks(CodecBuffer& idat, PngState& state, const uint8_t* in, size_t size) {
  const PngDecoderSettings& settings = state.decoder;
  size_t pos = 33;
  for (;;) {
    if (size - pos < 12) {
      if (settings.tolerateMissingEnd) return 0;
      return 30;
    }
    const uint8_t* chunk = in + pos;
    const size_t length = PngChunkLength(chunk);
    if (length > 0x7fffffffu) {
      if (settings.tolerateMissingEnd) return 0;
      return 63;
    }
    if (length > size - pos - 12) return 64;
    const uint8_t* data = PngChunkData(chunk);
    bool checkCrc = true;
    bool end = false;
    if (PngChunkTypeIs(chunk, "IDAT")) {
      if (length > size - idat.Size()) return 95;
      if (!idat.Append(data, length)) return 83;
    } else if (PngChunkTypeIs(chunk, "IEND")) {
      end = true;
    } else if (PngChunkTypeIs(chunk, "PLTE")) {
      if (unsigned error = ReadPalette(state.info.color, data, length)) return error;
    } else if (PngChunkTypeIs(chunk, "tRNS")) {
      if (unsigned error = ReadTransparency(state.info.color, data, length)) return error;
    } else {
      if (!PngChunkIsAncillary(chunk) && !settings.acceptUnknownCritical) return 69;
      checkCrc = false;  // skipped unread
    }
    if (checkCrc && !settings.ignoreCrc && PngChunkCrcWrong(chunk)) return 57;
    if (end) return 0;
    pos += length + 12;
  }
}

unsigned Postprocess(uint8_t* out, uint8_t* in, unsigned width, unsigned height, const PngInfo& info) {
  const unsigned bpp = info.color.BitsPerPixel();
  if (bpp == 0) return 31;
  if (info.interlaceMethod == 0) {
    const size_t lineBits = size_t(width) * bpp;
    if (bpp < 8 && lineBits % 8 != 0) {
      if (unsigned error = PngUnfilter(in, in, width, height, bpp)) return error;
      PngRemovePaddingBits(out, in, lineBits, PngLineBytes(width, bpp) * 8, height);
      return 0;
    }
    return PngUnfilter(out, in, width, height, bpp);
  }
  const Adam7Passes p = ComputeAdam7Passes(width, height, bpp);
  for (int i = 0; i < 7; ++i) {
    if (unsigned error = PngUnfilter(in + p.paddedStart[i], in + p.filteredStart[i], p.width[i], p.height[i], bpp)) {
      return error;
    }
    if (bpp < 8) {
      PngRemovePaddingBits(in + p.packedStart[i], in + p.paddedStart[i], size_t(p.width[i]) * bpp,
                           PngLineBytes(p.width[i], bpp) * 8, p.height[i]);
    }
  }
  Adam7Deinterlace(out, in, width, height, bpp);
  return 0;
}

bool Fits(unsigned width, unsigned height, unsigned bpp) {
  size_t pixels, bits, total;
  const size_t row = PngLineBytes(width, bpp);  // cannot overflow for 32-bit widths
  return !__builtin_mul_overflow(size_t(width), size_t(height), &pixels) &&
         !__builtin_mul_overflow(pixels, size_t(8), &bits) && row <= std::numeric_limits<size_t>::max() - 5 &&
         !__builtin_mul_overflow(row + 5, size_t(height), &total);
}

// With `direct`, a converted image is appended to that vector instead of
// going to `out`, which then stays empty, and `*written` is set.
unsigned Decode(CodecBuffer& out, unsigned& width, unsigned& height, PngState& state, const uint8_t* in,
                size_t size, std::vector<uint8_t>* direct = nullptr, bool* written = nullptr) {
  out = CodecBuffer();
  if (unsigned error = ReadHeader(width, height, state, in, size)) return error;
  PngInfo& info = state.info;
  const unsigned bpp = std::max(info.color.BitsPerPixel(), state.raw.BitsPerPixel());
  if (!Fits(width, height, bpp)) return 92;

  CodecBuffer idat;
  if (!idat.Reserve(size)) return 83;
  if (unsigned error = ReadChunks(idat, state, in, size)) return error;
  if (info.color.IsPaletteType() && info.color.paletteSize == 0) return 106;

  const size_t predicted = PngFilteredSize(width, height, info.color.BitsPerPixel(), info.interlaceMethod);
  // Data that cannot inflate to the predicted size is refused before the
  // buffer for it is allocated, so a small file cannot claim a huge image.
  if (predicted / kMaxInflateRatio > idat.Size()) return 91;
  CodecBuffer scanlines;
  if (!scanlines.Reserve(predicted)) return 83;
  if (unsigned error = PngZlibDecompress(scanlines, idat.Data(), idat.Size(), state.decoder.zlib)) return error;
  if (scanlines.Size() != predicted) return 91;
  idat = CodecBuffer();

  CodecBuffer raw;
  const size_t rawSize = PngRawSize(width, height, info.color);
  if (!raw.Resize(rawSize)) return 83;
  // Rows of whole bytes overwrite every byte; packed rows leave fill bits.
  if (info.color.BitsPerPixel() < 8) std::memset(raw.Data(), 0, rawSize);
  if (unsigned error = Postprocess(raw.Data(), scanlines.Data(), width, height, info)) {
    out = std::move(raw);
    return error;
  }
  scanlines = CodecBuffer();

  if (!state.decoder.convert) {
    state.raw = info.color;
    out = std::move(raw);
    return 0;
  }
  if (state.raw == info.color) {
    out = std::move(raw);
    return 0;
  }
  const PngColorMode& want = state.raw;
  if (unsigned error = PngCheckColorMode(want.colorType, want.bitDepth)) return error;
  if (want.colorType != kPngRgb && want.colorType != kPngRgba && want.bitDepth != 8) return 56;
  const size_t outSize = PngRawSize(width, height, want);
  if (direct) {
    // Saves a copy of the whole image; a failed conversion takes its bytes
    // back out.
    const size_t before = direct->size();
    direct->resize(before + outSize);
    if (unsigned error = PngConvert(direct->data() + before, raw.Data(), want, info.color, width, height)) {
      direct->resize(before);
      return error;
    }
    *written = true;
    return 0;
  }
  if (!out.Resize(outSize)) return 83;
  return PngConvert(out.Data(), raw.Data(), want, info.color, width, height);
}

}  // namespace

unsigned PngInspect(unsigned& width, unsigned& height, PngState& state, const uint8_t* in, size_t size) {
  state.error = ReadHeader(width, height, state, in, size);
  return state.error;
}

unsigned PngInspectChunk(PngState& state, size_t pos, const uint8_t* in, size_t size) {
  if (pos > size || size - pos < 12) return state.error = 30;
  const uint8_t* chunk = in + pos;
  const size_t length = PngChunkLength(chunk);
  if (length > 0x7fffffffu) return state.error = 63;
  if (length > size - pos - 12) return state.error = 30;
  unsigned error = 0;
  if (PngChunkTypeIs(chunk, "PLTE")) {
    error = ReadPalette(state.info.color, PngChunkData(chunk), length);
  } else if (PngChunkTypeIs(chunk, "tRNS")) {
    error = ReadTransparency(state.info.color, PngChunkData(chunk), length);
  } else {
    return state.error = 0;
  }
  if (!error && !state.decoder.ignoreCrc && PngChunkCrcWrong(chunk)) error = 57;
  return state.error = error;
}

unsigned PngDecode(CodecBuffer& out, unsigned& width, unsigned& height, PngState& state, const uint8_t* in,
                   size_t size) {
  try {
    state.error = Decode(out, width, height, state, in, size);
  } catch (const std::bad_alloc&) {
    state.error = 83;
  }
  return state.error;
}

unsigned PngDecodeAs(CodecBuffer& out, unsigned& width, unsigned& height, const uint8_t* in, size_t size,
                     unsigned colorType, unsigned bitDepth) {
  PngState state;
  state.raw = PngColorMode::Make(colorType, bitDepth);
  return PngDecode(out, width, height, state, in, size);
}

unsigned PngDecodeRgba(CodecBuffer& out, unsigned& width, unsigned& height, const uint8_t* in, size_t size) {
  return PngDecodeAs(out, width, height, in, size, kPngRgba, 8);
}

unsigned PngDecodeRgb(CodecBuffer& out, unsigned& width, unsigned& height, const uint8_t* in, size_t size) {
  return PngDecodeAs(out, width, height, in, size, kPngRgb, 8);
}

unsigned PngDecodeToVector(std::vector<uint8_t>& out, unsigned& width, unsigned& height, PngState& state,
                           const uint8_t* in, size_t size) {
  CodecBuffer buffer;
  bool written = false;
  try {
    state.error = Decode(buffer, width, height, state, in, size, &out, &written);
  } catch (const std::bad_alloc&) {
    state.error = 83;
  }
  if (state.error || written) return state.error;
  try {
    const size_t bytes = PngRawSize(width, height, state.raw);
    out.insert(out.end(), buffer.Data(), buffer.Data() + bytes);
  } catch (const std::bad_alloc&) {
    return state.error = 83;
  }
  return 0;
}

unsigned PngDecodeToVector(std::vector<uint8_t>& out, unsigned& width, unsigned& height, PngState& state,
                           const std::vector<uint8_t>& in) {
  return PngDecodeToVector(out, width, height, state, in.data(), in.size());
}

unsigned PngDecodeToVector(std::vector<uint8_t>& out, unsigned& width, unsigned& height, const uint8_t* in,
                           size_t size, unsigned colorType, unsigned bitDepth) {
  PngState state;
  state.raw = PngColorMode::Make(colorType, bitDepth);
  return PngDecodeToVector(out, width, height, state, in, size);
}

unsigned PngDecodeToVector(std::vector<uint8_t>& out, unsigned& width, unsigned& height,
                           const std::vector<uint8_t>& in, unsigned colorType, unsigned bitDepth) {
  return PngDecodeToVector(out, width, height, in.data(), in.size(), colorType, bitDepth);
}

}  // namespace bh
