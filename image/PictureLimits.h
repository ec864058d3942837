#pragma once
// Bounds on pictures decoded for views, checked from the header before any
// pixel memory is allocated.
#include <cstddef>
#include <cstdint>

namespace bh {

inline constexpr uint32_t kMaxPngPictureSide = 100000;
inline constexpr uint32_t kMaxJpegPictureSide = 50000;
inline constexpr size_t kMaxPicturePixelBytes = 200000000;

// The pixel budget of a decode whose caller names none: room for what the
// program shows itself (icons, charts, the pictures of site pages, 4096 x
// 4096 at most), while a few kilobytes that claim a vast picture cannot cost
// seconds and hundreds of megabytes. Callers that decode for a smaller use
// (a favicon, a thumbnail) pass a smaller budget.
inline constexpr uint64_t kDefaultMaxPicturePixels = uint64_t(4096) * 4096;

// Whether a PNG picture of this size may be decoded to 8-bit RGBA.
inline bool PngPictureWithinLimits(uint32_t width, uint32_t height,
                                   uint64_t maxPixels = kDefaultMaxPicturePixels) {
  return width <= kMaxPngPictureSide && height <= kMaxPngPictureSide && uint64_t(width) * height <= maxPixels &&
         uint64_t(width) * height * 4 <= kMaxPicturePixelBytes;
}

}  // namespace bh
