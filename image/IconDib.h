#pragma once
// The in-memory form of every icon: a 32-bit device-independent bitmap with
// alpha, shaped as an icon image. A 40-byte little-endian header (size 40,
// width, twice the height, 1 plane, 32 bits, no compression, image size,
// 2048 pixels per metre both ways, 0 colours) is followed by the rows, bottom
// row first, each pixel blue, green, red, alpha. No mask rows follow,
// although the height field counts them.
#include <cstdint>
#include <string>
#include <string_view>

#include "image/RgbImage.h"

namespace bh {

// Throws ImageDecodeException with an empty message for any decoding failure
// and for pictures above 100000 pixels per side or 200,000,000 bytes.
std::string PngToIconDib(std::string_view png);

// Width and half the height field; (0, 0) for fewer than 40 bytes.
ImageSize IconDibSize(std::string_view dib);

// The pixel at column x, row y (row 0 at the top) as 0xAABBGGRR; 0 when the
// bitmap is too short or the row lies outside the picture. A column beyond the
// width reads into the next row.
uint32_t IconDibPixel(std::string_view dib, uint32_t x, uint32_t y);

// An opaque bitmap of the picture; empty when it has no pixels.
std::string RgbToIconDib(const RgbImage& image);

}  // namespace bh
