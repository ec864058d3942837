#pragma once
// Resizes pictures for views with a cubic B-spline: smooth, without
// overshoot (the weights are non-negative), softening even at the same size.
#include <cstdint>

#include "image/RgbImage.h"

namespace bh {

// The result records the requested size; its pixels cover at least 1 x 1. A
// source whose pixel string is shorter than its size says gives black.
RgbImage ResizeRgbImage(const RgbImage& source, uint32_t width, uint32_t height);

}  // namespace bh
