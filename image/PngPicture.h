#pragma once
// PNG pictures for views: the size from the header, and opaque pictures
// composited over the view's background.
#include <cstdint>
#include <string_view>

#include "image/RgbImage.h"

namespace bh {

// Reads width and height from the signature and IHDR only (no CRC check).
// Throws ImageDecodeException with an empty message.
ImageSize ReadPngSize(std::string_view data);

// Decodes and composites every pixel over `background` (0x00BBGGRR). Pictures
// above 100000 pixels per side or 200,000,000 bytes of RGBA are refused from
// their header. Throws ImageDecodeException with an empty message.
RgbImage DecodePngImage(std::string_view data, uint32_t background);

}  // namespace bh
