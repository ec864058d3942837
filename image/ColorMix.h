#pragma once
// Mixing a translucent pixel over a background in hue, saturation and
// lightness: the more colourful of the two keeps its hue longer, so a grey
// shadow over red stays red and a faint red over grey turns red at once.
#include <cstdint>

namespace bh {

struct Rgb8 {
  uint8_t r, g, b;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

// `alpha` in 0..255 is the pixel's weight.
Rgb8 MixOverBackground(Rgb8 pixel, Rgb8 background, uint8_t alpha);

// 0x00BBGGRR, red in the low byte.
inline Rgb8 ColorRefToRgb(uint32_t color) {
  return {uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16)};
}

}  // namespace bh
