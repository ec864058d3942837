#include "base/math/BiasCurve.h"

#include <cmath>

namespace bh {

double BiasCurve(double a, double b, double t) {
  if (a == b) return t;
  if (a < b) return 1 - BiasCurve(b, a, 1 - t);
  const double sum = a + b;
  if (sum == 0) return t;
  const long double r = static_cast<long double>(a) / sum;
  if (r == 1) return t < 1 ? 0 : 1;
  // t ^ (log_r 0.5)
  return double(std::pow(static_cast<long double>(t), -std::log(2.0L) / std::log(r)));
}

}  // namespace bh
