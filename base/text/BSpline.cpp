#include "base/text/BSpline.h"

#include <algorithm>
#include <cmath>

namespace bh {
namespace {

long double Cube(long double v) { return v > 0 ? v * v * v : 0; }

// The uniform cubic B-spline, non-zero on (-2, 2).
long double CubicBSpline(long double u) {
  return (Cube(u + 2) - 4 * Cube(u + 1) + 6 * Cube(u) - 4 * Cube(u - 1)) / 6;
}

}  // namespace

void ComputeBSplineTaps(std::span<BSplineTap> taps, uint32_t sourceLength) {
  const size_t n = taps.size();
  const long double last = sourceLength > 0 ? sourceLength - 1 : 0;
  for (size_t i = 0; i < n; ++i) {
    const long double x = n > 1 ? last * i / (n - 1) : last / 2;
    const long double whole = std::floor(x);
    const long double t = x - whole;
    for (int k = -1; k <= 2; ++k) {
      const long double index = std::clamp<long double>(whole + k, 0, last);
      taps[i].index[k + 1] = int32_t(index);
      taps[i].weight[k + 1] = double(CubicBSpline(k - t));
    }
  }
}

}  // namespace bh
