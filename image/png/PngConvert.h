#pragma once
// Conversion of raw pixel buffers between PNG colour modes.
#include <cstddef>
#include <cstdint>

namespace bh {

struct PngColorMode;

// Converts `in` (of mode `inMode`) into `out` (of mode `outMode`), which must
// hold PngRawSize(width, height, outMode) bytes. Returns 0, 82 for a colour
// missing from the output palette, 83 when out of memory, or 107 for palette
// input without a palette.
unsigned PngConvert(uint8_t* out, const uint8_t* in, const PngColorMode& outMode, const PngColorMode& inMode,
                    unsigned width, unsigned height);

// Reads pixel `i` of a raw buffer as 8-bit or 16-bit RGBA (the latter for
// 16-bit modes only). Colour keys make matching pixels transparent.
void PngReadPixelRgba8(uint8_t rgba[4], const uint8_t* in, size_t i, const PngColorMode& mode);
void PngReadPixelRgba16(uint16_t rgba[4], const uint8_t* in, size_t i, const PngColorMode& mode);

}  // namespace bh
