#include "image/png/PngColorMode.h"

#include <new>

namespace bh {

PngColorMode PngColorMode::Make(unsigned colorType, unsigned bitDepth) {
  PngColorMode mode;
  mode.colorType = colorType;
  mode.bitDepth = bitDepth;
  return mode;
}

void PngColorMode::ClearPalette() {
  palette.clear();
  palette.shrink_to_fit();
  paletteSize = 0;
}

void PngColorMode::ResetPaletteArray() {
  palette.assign(1024, 0);
  for (size_t i = 3; i < 1024; i += 4) palette[i] = 255;
}

unsigned PngColorMode::AddPaletteColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (palette.empty()) {
    try {
      ResetPaletteArray();
    } catch (const std::bad_alloc&) {
      return 83;
    }
  }
  if (paletteSize >= 256) return 108;
  uint8_t* entry = &palette[paletteSize * 4];
  entry[0] = r;
  entry[1] = g;
  entry[2] = b;
  entry[3] = a;
  ++paletteSize;
  return 0;
}

unsigned PngColorMode::Channels() const {
  switch (colorType) {
    case kPngGrey:
    case kPngPalette: return 1;
    case kPngGreyAlpha: return 2;
    case kPngRgb: return 3;
    case kPngRgba: return 4;
    default: return 0;
  }
}

bool PngColorMode::PaletteHasAlpha() const {
  for (size_t i = 0; i < paletteSize && i < 256 && !palette.empty(); ++i) {
    if (palette[i * 4 + 3] < 255) return true;
  }
  return false;
}

bool operator==(const PngColorMode& a, const PngColorMode& b) {
  if (a.colorType != b.colorType || a.bitDepth != b.bitDepth || a.keyDefined != b.keyDefined) return false;
  if (a.keyDefined && (a.keyRed != b.keyRed || a.keyGreen != b.keyGreen || a.keyBlue != b.keyBlue)) return false;
  if (a.paletteSize != b.paletteSize) return false;
  for (size_t i = 0; i < a.paletteSize * 4; ++i) {
    if (a.palette[i] != b.palette[i]) return false;
  }
  return true;
}

unsigned PngCheckColorMode(unsigned colorType, unsigned bitDepth) {
  switch (colorType) {
    case kPngGrey:
      return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16 ? 0 : 37;
    case kPngPalette:
      return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 ? 0 : 37;
    case kPngRgb:
    case kPngGreyAlpha:
    case kPngRgba:
      return bitDepth == 8 || bitDepth == 16 ? 0 : 37;
    default:
      return 31;
  }
}

size_t PngRawSizeBits(unsigned width, unsigned height, unsigned bitsPerPixel) {
  const size_t n = size_t(width) * height;
  return (n / 8) * bitsPerPixel + ((n & 7) * bitsPerPixel + 7) / 8;
}

size_t PngRawSize(unsigned width, unsigned height, const PngColorMode& mode) {
  return PngRawSizeBits(width, height, mode.BitsPerPixel());
}

size_t PngLineBytes(unsigned width, unsigned bitsPerPixel) {
  return size_t(width / 8) * bitsPerPixel + (size_t(width & 7) * bitsPerPixel + 7) / 8;
}

}  // namespace bh
