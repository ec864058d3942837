#pragma once
// JPEG pictures through libjpeg-turbo on memory buffers. Every failure throws
// ImageDecodeException with a fixed word ("bad header", "oversize x",
// "oversize y", "bad color space", "bad components", "oversize") or the
// library's own message.
#include <cstdint>
#include <string>
#include <string_view>

#include "image/PictureLimits.h"
#include "image/RgbImage.h"

namespace bh {

// Reads only the header. Pictures wider or taller than 50000 are refused.
ImageSize ReadJpegSize(std::string_view data);

// Decodes to RGB (greyscale pictures get three equal channels). The size
// limits, `maxPixels` and 200,000,000 bytes of pixels among them ("oversize"),
// are checked from the header before the library allocates for the picture.
RgbImage DecodeJpeg(std::string_view data, uint64_t maxPixels = kDefaultMaxPicturePixels);

// Encodes as a baseline JPEG of the given quality (0-100).
std::string EncodeJpeg(const RgbImage& image, int quality);

}  // namespace bh
