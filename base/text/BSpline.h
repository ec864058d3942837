#pragma once
// Cubic B-spline resampling taps for one axis of an image being resized.
#include <cstdint>
#include <span>

namespace bh {

// The four source pixels an output pixel is made of, with their weights.
struct BSplineTap {
  double weight[4];
  int32_t index[4];  // each within 0 .. source length - 1
};

// Fills one tap per output pixel for a source axis of `sourceLength` (at
// least 1) pixels. The first and last output pixels sit on the first and last
// source pixels; the weights are non-negative and add up to 1.
void ComputeBSplineTaps(std::span<BSplineTap> taps, uint32_t sourceLength);

}  // namespace bh
