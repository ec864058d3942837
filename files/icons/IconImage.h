#pragma once
// What every icon operation answers: the icon and its size in pixels.
#include <cstdint>

#include "platform/ArgbIcon.h"

namespace bh {

struct IconImage {
  platform::IconHandle icon;
  int32_t width = 0;
  int32_t height = 0;

  // Made when any of the three is set; an empty image means "none".
  bool IsMade() const noexcept { return icon != nullptr || width != 0 || height != 0; }
  friend bool operator==(const IconImage&, const IconImage&) = default;
};

}  // namespace bh
