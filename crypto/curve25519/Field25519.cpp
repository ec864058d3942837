#include "crypto/curve25519/Field25519.h"

namespace bh {

using namespace field25519_detail;

void Field25519Contract(uint8_t out[32], const Field25519& a) {
  uint32_t h[10];
  for (int i = 0; i < 10; ++i) h[i] = a.v[i];
  // Two passes bring every limb within its width; a carry that ran through all
  // limbs in the second pass left limb 0 at most 19 over, moved on here.
  CarryPass(h);
  CarryPass(h);
  h[1] += h[0] >> 26;
  h[0] &= kMask26;

  // The value is now below 2^255; it is at least p exactly when value + 19
  // reaches 2^255. q is that top carry, computed without branches.
  uint32_t q = (h[0] + 19) >> 26;
  q = (h[1] + q) >> 25;
  q = (h[2] + q) >> 26;
  q = (h[3] + q) >> 25;
  q = (h[4] + q) >> 26;
  q = (h[5] + q) >> 25;
  q = (h[6] + q) >> 26;
  q = (h[7] + q) >> 25;
  q = (h[8] + q) >> 26;
  q = (h[9] + q) >> 25;
  h[0] += 19 * q;
  uint32_t c;
  c = h[0] >> 26; h[0] &= kMask26; h[1] += c;
  c = h[1] >> 25; h[1] &= kMask25; h[2] += c;
  c = h[2] >> 26; h[2] &= kMask26; h[3] += c;
  c = h[3] >> 25; h[3] &= kMask25; h[4] += c;
  c = h[4] >> 26; h[4] &= kMask26; h[5] += c;
  c = h[5] >> 25; h[5] &= kMask25; h[6] += c;
  c = h[6] >> 26; h[6] &= kMask26; h[7] += c;
  c = h[7] >> 25; h[7] &= kMask25; h[8] += c;
  c = h[8] >> 26; h[8] &= kMask26; h[9] += c;
  h[9] &= kMask25;  // drops the 2^255 that subtracting p leaves

  uint64_t acc = 0;
  int bits = 0, pos = 0;
  for (int i = 0; i < 10; ++i) {
    acc |= static_cast<uint64_t>(h[i]) << bits;
    bits += (i & 1) ? 25 : 26;
    while (bits >= 8) {
      out[pos++] = static_cast<uint8_t>(acc);
      acc >>= 8;
      bits -= 8;
    }
  }
  out[pos] = static_cast<uint8_t>(acc);  // the last 7 bits; bit 255 is 0
}

namespace {

// z^(2^250 - 1) from z, also giving z^11 for the inversion.
void Pow2To250Minus1(Field25519& out, Field25519& z11, const Field25519& z) {
  Field25519 z2, t, z9, a10, a50, a100;
  Field25519Square(z2, z);
  Field25519SquareTimes(t, z2, 2);  // z^8
  Field25519Mul(z9, t, z);
  Field25519Mul(z11, z9, z2);
  Field25519Square(t, z11);  // z^22
  Field25519Mul(t, t, z9);   // z^31 = z^(2^5 - 1)
  Field25519SquareTimes(a10, t, 5);
  Field25519Mul(a10, a10, t);  // 2^10 - 1
  Field25519SquareTimes(t, a10, 10);
  Field25519Mul(t, t, a10);  // 2^20 - 1
  Field25519 a20 = t;
  for (int i = 0; i < 20; ++i) Field25519Square(t, t);
  Field25519Mul(t, t, a20);  // 2^40 - 1
  Field25519SquareTimes(t, t, 10);
  Field25519Mul(a50, t, a10);  // 2^50 - 1
  Field25519SquareTimes(t, a50, 50);
  Field25519Mul(a100, t, a50);  // 2^100 - 1
  t = a100;
  for (int i = 0; i < 100; ++i) Field25519Square(t, t);
  Field25519Mul(t, t, a100);  // 2^200 - 1
  Field25519SquareTimes(t, t, 50);
  Field25519Mul(out, t, a50);  // 2^250 - 1
}

}  // namespace

void Field25519Invert(Field25519& out, const Field25519& a) {
  Field25519 t, z11;
  Pow2To250Minus1(t, z11, a);
  Field25519SquareTimes(t, t, 5);  // 2^255 - 32
  Field25519Mul(out, t, z11);      // 2^255 - 21 = p - 2
}

void Field25519PowP58(Field25519& out, const Field25519& a) {
  Field25519 t, z11;
  Pow2To250Minus1(t, z11, a);
  Field25519SquareTimes(t, t, 2);  // 2^252 - 4
  Field25519Mul(out, t, a);        // 2^252 - 3
}

uint32_t Field25519IsZeroMask(const Field25519& a) {
  uint8_t s[32];
  Field25519Contract(s, a);
  uint32_t x = 0;
  for (int i = 0; i < 32; ++i) x |= s[i];
  return 0u - ((x - 1) >> 31);
}

uint32_t Field25519IsNegative(const Field25519& a) {
  uint8_t s[32];
  Field25519Contract(s, a);
  return s[0] & 1;
}

}  // namespace bh
