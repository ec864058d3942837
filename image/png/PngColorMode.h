#pragma once
// Pixel formats of the PNG codec. Raw buffers are packed rows without filter
// bytes or fill between rows: pixels below 8 bits are packed most significant
// bits first, and 16-bit samples are big-endian.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bh {

// The PNG colour type numbers.
enum PngColorType : unsigned {
  kPngGrey = 0,
  kPngRgb = 2,
  kPngPalette = 3,
  kPngGreyAlpha = 4,
  kPngRgba = 6,
};

struct PngColorMode {
  unsigned colorType = kPngRgba;
  unsigned bitDepth = 8;
  // Empty, or 256 RGBA entries once a colour was added or a PLTE was read;
  // entries past paletteSize are then opaque black.
  std::vector<uint8_t> palette;
  size_t paletteSize = 0;
  // A colour key (PNG tRNS for grey or RGB), in the mode's own bit depth;
  // grey uses keyRed.
  bool keyDefined = false;
  unsigned keyRed = 0;
  unsigned keyGreen = 0;
  unsigned keyBlue = 0;

  static PngColorMode Make(unsigned colorType, unsigned bitDepth);

  // Frees the palette.
  void ClearPalette();
  // Creates the 256-entry array on first use: 0, 108 when full, 83 when out of memory.
  unsigned AddPaletteColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
  // The palette array of 256 opaque black entries (kept size).
  void ResetPaletteArray();

  unsigned Channels() const;
  unsigned BitsPerPixel() const { return Channels() * bitDepth; }
  bool IsGreyType() const { return colorType == kPngGrey || colorType == kPngGreyAlpha; }
  bool IsAlphaType() const { return colorType == kPngGreyAlpha || colorType == kPngRgba; }
  bool IsPaletteType() const { return colorType == kPngPalette; }
  bool PaletteHasAlpha() const;
  // Whether pixels of this mode can be transparent at all.
  bool CanHaveAlpha() const { return keyDefined || IsAlphaType() || PaletteHasAlpha(); }

  // Equal in type, depth, key and the palette entries in use.
  friend bool operator==(const PngColorMode& a, const PngColorMode& b);
};

// 0, 31 for a colour type PNG does not define, 37 for a depth not allowed for it.
unsigned PngCheckColorMode(unsigned colorType, unsigned bitDepth);

// Bytes of a packed raw image, computed so that width x height x bits does not overflow.
size_t PngRawSize(unsigned width, unsigned height, const PngColorMode& mode);
size_t PngRawSizeBits(unsigned width, unsigned height, unsigned bitsPerPixel);
// Bytes of one packed row.
size_t PngLineBytes(unsigned width, unsigned bitsPerPixel);

}  // namespace bh
