#pragma once
// An icon of the window system: a picture with straight alpha, pixels
// 0xAARRGGBB from the top row down. Icons are shared by handle, never
// change once made and live as long as someone holds them. The drawing
// layer paints them; the file layer makes them from the program's
// embedded pictures.
#include <cstdint>
#include <memory>
#include <vector>

namespace bh::platform {

class ArgbIcon {
 public:
  ArgbIcon(uint32_t width, uint32_t height, std::vector<uint32_t> pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}

  uint32_t Width() const noexcept { return width_; }
  uint32_t Height() const noexcept { return height_; }
  // 0 outside the picture.
  uint32_t Pixel(uint32_t x, uint32_t y) const noexcept {
    return x < width_ && y < height_ ? pixels_[size_t(y) * width_ + x] : 0;
  }
  const std::vector<uint32_t>& Pixels() const noexcept { return pixels_; }

 private:
  uint32_t width_;
  uint32_t height_;
  std::vector<uint32_t> pixels_;
};

using IconHandle = std::shared_ptr<const ArgbIcon>;

// Null unless the pixels fill a picture of at least one pixel.
IconHandle MakeIcon(uint32_t width, uint32_t height, std::vector<uint32_t> pixels);

}  // namespace bh::platform
