#include <cmath>

#include "base/misc/ContainerOps.h"

namespace bh {

double BiasCurve(double a, double b, double t) {
  if (a == b) return t;
  if (a < b) return 1.0 - BiasCurve(b, a, 1.0 - t);
  const double s = a + b;
  if (s == 0) return t;
  const long double r = static_cast<long double>(a) / s;
  if (r == 1.0L) return t < 1.0 ? 0.0 : 1.0;
  return static_cast<double>(std::pow(static_cast<long double>(t), -std::log(2.0L) / std::log(r)));
}

}  // namespace bh
