#include "platform/ArgbIcon.h"

namespace bh::platform {

IconHandle MakeIcon(uint32_t width, uint32_t height, std::vector<uint32_t> pixels) {
  if (width == 0 || height == 0 || pixels.size() != size_t(width) * height) return nullptr;
  return std::make_shared<const ArgbIcon>(width, height, std::move(pixels));
}

}  // namespace bh::platform
