#include "image/ResizeRgbImage.h"

#include <algorithm>
#include <vector>

#include "base/text/BSpline.h"

namespace bh {

RgbImage ResizeRgbImage(const RgbImage& source, uint32_t width, uint32_t height) {
  RgbImage out;
  out.width = width;
  out.height = height;
  const size_t tw = std::max<uint32_t>(width, 1);
  const size_t th = std::max<uint32_t>(height, 1);
  out.pixels.assign(tw * th * 3, '\0');
  const size_t sw = source.width, sh = source.height;
  if (sw == 0 || sh == 0 || source.pixels.size() < sw * sh * 3) return out;

  std::vector<BSplineTap> rows(th), columns(tw);
  ComputeBSplineTaps(rows, source.height);
  ComputeBSplineTaps(columns, source.width);
  const auto* src = reinterpret_cast<const unsigned char*>(source.pixels.data());
  auto* dst = reinterpret_cast<unsigned char*>(out.pixels.data());
  for (size_t y = 0; y < th; ++y) {
    const BSplineTap& row = rows[y];
    for (size_t x = 0; x < tw; ++x) {
      const BSplineTap& column = columns[x];
      for (int c = 0; c < 3; ++c) {
        long double sum = 0;
        for (int i = 0; i < 4; ++i) {
          const unsigned char* line = src + size_t(row.index[i]) * sw * 3;
          for (int j = 0; j < 4; ++j) {
            sum += static_cast<long double>(row.weight[i]) * column.weight[j] * line[size_t(column.index[j]) * 3 + c];
          }
        }
        *dst++ = static_cast<unsigned char>(std::min<long double>(sum + 0.5L, 255));
      }
    }
  }
  return out;
}

}  // namespace bh
