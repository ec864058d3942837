#pragma once
// An opaque picture: width x height x 3 bytes of red, green, blue, rows top
// to bottom, back to back.
#include <cstdint>
#include <string>

namespace bh {

struct RgbImage {
  std::string pixels;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

}  // namespace bh
