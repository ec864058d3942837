#include "image/ColorMix.h"

#include <algorithm>
#include <cmath>

#include "base/misc/ContainerOps.h"

namespace bh {
namespace {

struct Hsl {
  double h, s, l;
};

Hsl ToHsl(Rgb8 c) {
  const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
  const double max = std::max({r, g, b});
  const double min = std::min({r, g, b});
  Hsl out{0, 0, (max + min) / 2};
  if (max == min) return out;
  const double d = max - min;
  out.s = out.l < 0.5 ? d / (max + min) : d / (2 - max - min);
  if (r == max) out.h = (g - b) / d;
  else if (g == max) out.h = (b - r) / d + 2;
  else out.h = (r - g) / d + 4;
  out.h /= 6;
  if (out.h < 0) out.h += 1;
  return out;
}

double HueChannel(double p, double q, double x) {
  if (x < 0) x += 1;
  if (x > 1) x -= 1;
  if (6 * x < 1) return p + (q - p) * 6 * x;
  if (2 * x < 1) return q;
  if (3 * x < 2) return p + (q - p) * (2.0 / 3 - x) * 6;
  return p;
}

uint8_t ToByte(double v) { return uint8_t(std::clamp(v * 255, 0.0, 255.0)); }

}  // namespace

Rgb8 MixOverBackground(Rgb8 pixel, Rgb8 background, uint8_t alpha) {
  if (alpha == 255) return pixel;
  if (alpha == 0) return background;
  const double t = alpha / 255.0;
  Hsl p = ToHsl(pixel);
  Hsl b = ToHsl(background);
  // Mix hues the short way round the circle.
  if (b.h - p.h > 0.5) p.h += 1;
  if (p.h - b.h > 0.5) b.h += 1;
  const double cp = p.s * 2 * std::min(p.l, 1 - p.l);
  const double cb = b.s * 2 * std::min(b.l, 1 - b.l);
  const double w = BiasCurve(cb, cp, t);
  double h = w * p.h + (1 - w) * b.h;
  if (h > 1) h -= 1;
  const double l = (1 - t) * b.l + t * p.l;
  const double chroma = (1 - t) * cb + t * cp;
  const double room = std::min(l, 1 - l);
  const double s = room == 0 ? 1 : std::min(1.0, chroma / (2 * room));
  if (s == 0) return {ToByte(l), ToByte(l), ToByte(l)};
  const double q = l <= 0.5 ? l * (1 + s) : l + s - l * s;
  const double lo = 2 * l - q;
  return {ToByte(HueChannel(lo, q, h + 1.0 / 3)), ToByte(HueChannel(lo, q, h)), ToByte(HueChannel(lo, q, h - 1.0 / 3))};
}

}  // namespace bh
