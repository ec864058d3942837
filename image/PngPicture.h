#pragma once
// PNG pictures for views: the size from the header, the pixels as RGBA, and
// opaque pictures composited over the view's background.
#include <cstdint>
#include <string_view>
#include <vector>

#include "image/PictureLimits.h"
#include "image/RgbImage.h"

namespace bh {

// Reads width and height from the signature and IHDR only (no CRC check).
// Throws ImageDecodeException with an empty message.
ImageSize ReadPngSize(std::string_view data);

// A decoded picture as 8-bit RGBA, rows top to bottom, back to back.
struct RgbaPixels {
  std::vector<uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Decodes every pixel to 8-bit RGBA. Pictures above 100000 pixels per side,
// above `maxPixels` pixels or above 200,000,000 bytes of RGBA are refused
// from their header. Throws ImageDecodeException with an empty message.
RgbaPixels DecodePngRgba(std::string_view data, uint64_t maxPixels = kDefaultMaxPicturePixels);

// Decodes and composites every pixel over `background` (0x00BBGGRR), with
// the limits of DecodePngRgba.
RgbImage DecodePngImage(std::string_view data, uint32_t background,
                        uint64_t maxPixels = kDefaultMaxPicturePixels);

}  // namespace bh
