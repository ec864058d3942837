#pragma once
// Bounds on pictures decoded for views, checked from the header before any
// pixel memory is allocated.
#include <cstddef>
#include <cstdint>

namespace bh {

inline constexpr uint32_t kMaxPngPictureSide = 100000;
inline constexpr uint32_t kMaxJpegPictureSide = 50000;
inline constexpr size_t kMaxPicturePixelBytes = 200000000;

// Whether a PNG picture of this size may be decoded to 8-bit RGBA.
inline bool PngPictureWithinLimits(uint32_t width, uint32_t height) {
  return width <= kMaxPngPictureSide && height <= kMaxPngPictureSide &&
         uint64_t(width) * height * 4 <= kMaxPicturePixelBytes;
}

}  // namespace bh
