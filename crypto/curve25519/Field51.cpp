#include "crypto/curve25519/Field51.h"

namespace bh {

namespace {

using field51_detail::kMask51;

void CarryOnce(uint64_t t[5]) {
  t[1] += t[0] >> 51;
  t[0] &= kMask51;
  t[2] += t[1] >> 51;
  t[1] &= kMask51;
  t[3] += t[2] >> 51;
  t[2] &= kMask51;
  t[4] += t[3] >> 51;
  t[3] &= kMask51;
  t[0] += 19 * (t[4] >> 51);
  t[4] &= kMask51;
}

void SquareTimes(Field51& out, const Field51& a, int n) {
  Field51Square(out, a);
  for (int i = 1; i < n; ++i) Field51Square(out, out);
}

}  // namespace

void Field51Contract(uint8_t out[32], const Field51& a) {
  uint64_t t[5] = {a.v[0], a.v[1], a.v[2], a.v[3], a.v[4]};
  CarryOnce(t);
  CarryOnce(t);
  // Now 0 <= t < 2^255, fully carried. Adding 19 and carrying gives a value
  // of at least 2^255 exactly when t >= p; the offset is taken back by
  // adding 2^255 - 19 and dropping bit 255, without a branch.
  t[0] += 19;
  CarryOnce(t);
  t[0] += (uint64_t{1} << 51) - 19;
  for (int i = 1; i < 5; ++i) t[i] += (uint64_t{1} << 51) - 1;
  t[1] += t[0] >> 51;
  t[0] &= kMask51;
  t[2] += t[1] >> 51;
  t[1] &= kMask51;
  t[3] += t[2] >> 51;
  t[2] &= kMask51;
  t[4] += t[3] >> 51;
  t[3] &= kMask51;
  t[4] &= kMask51;

  const uint64_t words[4] = {t[0] | (t[1] << 51), (t[1] >> 13) | (t[2] << 38), (t[2] >> 26) | (t[3] << 25),
                             (t[3] >> 39) | (t[4] << 12)};
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 8; ++b) out[w * 8 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
}

void Field51Invert(Field51& out, const Field51& z) {
  Field51 z2, z9, z11, z2_5_0, z2_10_0, z2_20_0, z2_50_0, z2_100_0, t;
  Field51Square(z2, z);
  SquareTimes(t, z2, 2);
  Field51Mul(z9, t, z);
  Field51Mul(z11, z9, z2);
  Field51Square(t, z11);
  Field51Mul(z2_5_0, t, z9);
  SquareTimes(t, z2_5_0, 5);
  Field51Mul(z2_10_0, t, z2_5_0);
  SquareTimes(t, z2_10_0, 10);
  Field51Mul(z2_20_0, t, z2_10_0);
  SquareTimes(t, z2_20_0, 20);
  Field51Mul(t, t, z2_20_0);
  SquareTimes(t, t, 10);
  Field51Mul(z2_50_0, t, z2_10_0);
  SquareTimes(t, z2_50_0, 50);
  Field51Mul(z2_100_0, t, z2_50_0);
  SquareTimes(t, z2_100_0, 100);
  Field51Mul(t, t, z2_100_0);
  SquareTimes(t, t, 50);
  Field51Mul(t, t, z2_50_0);
  SquareTimes(t, t, 5);
  Field51Mul(out, t, z11);
}

}  // namespace bh
