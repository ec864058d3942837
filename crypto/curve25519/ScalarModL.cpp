#include "crypto/curve25519/ScalarModL.h"

#include <cstring>

namespace bh {

namespace {

constexpr uint32_t kMask30 = 0x3fffffff;
constexpr uint32_t kMask24 = 0xffffff;
// floor(2^512 / L)
constexpr uint32_t kMu[9] = {0xa2c131b,  0x3673968c, 0x6329a7e,  0x1885742, 0x3fffeb21,
                             0x3fffffff, 0x3fffffff, 0x3fffffff, 0xfffff};

// Bits [offset, offset + 30) of a 64-byte little-endian buffer (zero past its end).
uint32_t Bits30(const uint8_t* buf, int offset) {
  uint64_t window = 0;
  for (int b = 0; b < 5; ++b) {
    int idx = offset / 8 + b;
    if (idx < 64) window |= static_cast<uint64_t>(buf[idx]) << (8 * b);
  }
  return static_cast<uint32_t>(window >> (offset % 8)) & kMask30;
}

// 9x9-limb product carried into 18 limbs of 30 bits.
void MulFull(uint32_t out[18], const uint32_t* a, const uint32_t* b) {
  uint64_t carry = 0;
  for (int k = 0; k < 17; ++k) {
    uint64_t sum = carry;
    int lo = k < 9 ? 0 : k - 8;
    int hi = k < 9 ? k : 8;
    for (int i = lo; i <= hi; ++i) sum += static_cast<uint64_t>(a[i]) * b[k - i];
    out[k] = static_cast<uint32_t>(sum) & kMask30;
    carry = sum >> 30;
  }
  out[17] = static_cast<uint32_t>(carry);
}

// r - L when that does not borrow, else r; constant time.
void ConditionalSubtractOrder(uint32_t r[9]) {
  uint32_t t[9];
  uint32_t borrow = 0;
  for (int i = 0; i < 9; ++i) {
    uint32_t d = r[i] - kScalarModLOrder.v[i] - borrow;
    borrow = d >> 31;
    t[i] = d & kMask30;
  }
  uint32_t keep = borrow - 1;  // all ones when r >= L
  for (int i = 0; i < 9; ++i) r[i] = (t[i] & keep) | (r[i] & ~keep);
}

// Barrett reduction (HAC 14.42, base 2^30) of x given as q1 = x >> 248 and
// r1 = x mod 2^264, for x below 2^512.
void Barrett(ScalarModL& out, const uint32_t q1[9], const uint32_t r1[9]) {
  uint32_t prod[18];
  MulFull(prod, q1, kMu);
  uint32_t q3[9];
  for (int i = 0; i < 9; ++i) q3[i] = ((prod[8 + i] >> 24) | (prod[9 + i] << 6)) & kMask30;

  // r2 = q3 * L mod 2^264
  uint32_t r2[9];
  uint64_t carry = 0;
  for (int k = 0; k < 9; ++k) {
    uint64_t sum = carry;
    for (int i = 0; i <= k; ++i) sum += static_cast<uint64_t>(q3[i]) * kScalarModLOrder.v[k - i];
    r2[k] = static_cast<uint32_t>(sum) & kMask30;
    carry = sum >> 30;
  }
  r2[8] &= kMask24;

  // r = r1 - r2 modulo 2^264
  uint32_t r[9];
  uint32_t borrow = 0;
  for (int i = 0; i < 9; ++i) {
    uint32_t d = r1[i] - r2[i] - borrow;
    borrow = d >> 31;
    r[i] = d & kMask30;
  }
  r[8] &= kMask24;
  ConditionalSubtractOrder(r);
  ConditionalSubtractOrder(r);
  for (int i = 0; i < 9; ++i) out.v[i] = r[i];
}

}  // namespace

void ScalarModLExpand(ScalarModL& out, const uint8_t* in, size_t len) {
  uint8_t buf[64] = {};
  if (len > 64) len = 64;
  if (len) std::memcpy(buf, in, len);
  uint32_t r1[9];
  for (int i = 0; i < 9; ++i) r1[i] = Bits30(buf, 30 * i);
  r1[8] &= kMask24;
  if (len < 32) {
    for (int i = 0; i < 9; ++i) out.v[i] = r1[i];
  } else {
    uint32_t q1[9];
    for (int i = 0; i < 9; ++i) q1[i] = Bits30(buf, 248 + 30 * i);
    Barrett(out, q1, r1);
  }
  std::memset(buf, 0, sizeof buf);
}

void ScalarModLFromBytesUnreduced(ScalarModL& out, const uint8_t in[32]) {
  uint8_t buf[64] = {};
  std::memcpy(buf, in, 32);
  for (int i = 0; i < 9; ++i) out.v[i] = Bits30(buf, 30 * i);
  std::memset(buf, 0, sizeof buf);
}

void ScalarModLContract(uint8_t out[32], const ScalarModL& a) {
  uint64_t acc = 0;
  int bits = 0, pos = 0;
  for (int i = 0; i < 9 && pos < 32; ++i) {
    acc |= static_cast<uint64_t>(a.v[i]) << bits;
    bits += 30;
    while (bits >= 8 && pos < 32) {
      out[pos++] = static_cast<uint8_t>(acc);
      acc >>= 8;
      bits -= 8;
    }
  }
}

void ScalarModLMul(ScalarModL& out, const ScalarModL& a, const ScalarModL& b) {
  uint32_t prod[18];
  MulFull(prod, a.v, b.v);
  uint32_t q1[9], r1[9];
  for (int i = 0; i < 9; ++i) q1[i] = ((prod[8 + i] >> 8) | (prod[9 + i] << 22)) & kMask30;
  for (int i = 0; i < 9; ++i) r1[i] = prod[i];
  r1[8] &= kMask24;
  Barrett(out, q1, r1);
}

void ScalarModLAdd(ScalarModL& out, const ScalarModL& a, const ScalarModL& b) {
  uint32_t r[9];
  uint32_t carry = 0;
  for (int i = 0; i < 8; ++i) {
    uint32_t s = a.v[i] + b.v[i] + carry;
    carry = s >> 30;
    r[i] = s & kMask30;
  }
  r[8] = a.v[8] + b.v[8] + carry;
  ConditionalSubtractOrder(r);
  for (int i = 0; i < 9; ++i) out.v[i] = r[i];
}

bool ScalarModLIsCanonical(const uint8_t s[32]) {
  static constexpr uint8_t kOrderBytes[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                              0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                              0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  for (int i = 31; i >= 0; --i) {
    if (s[i] < kOrderBytes[i]) return true;
    if (s[i] > kOrderBytes[i]) return false;
  }
  return false;  // equal to L
}

void ScalarModLRecodeRadix16(int8_t out[64], const ScalarModL& a) {
  uint8_t bytes[32];
  ScalarModLContract(bytes, a);
  for (int i = 0; i < 32; ++i) {
    out[2 * i] = static_cast<int8_t>(bytes[i] & 15);
    out[2 * i + 1] = static_cast<int8_t>(bytes[i] >> 4);
  }
  int8_t carry = 0;
  for (int i = 0; i < 63; ++i) {
    out[i] = static_cast<int8_t>(out[i] + carry);
    out[i + 1] = static_cast<int8_t>(out[i + 1] + (out[i] >> 4));
    out[i] = static_cast<int8_t>(out[i] & 15);
    carry = static_cast<int8_t>((out[i] + 8) >> 4);  // 1 when the digit is 8 or more
    out[i] = static_cast<int8_t>(out[i] - carry * 16);
  }
  out[63] = static_cast<int8_t>(out[63] + carry);
  std::memset(bytes, 0, sizeof bytes);
}

void ScalarModLRecodeSliding(int8_t r[256], const ScalarModL& a, int w) {
  const int m = (1 << (w - 1)) - 1;
  for (int i = 0; i < 256; ++i) {
    int limb = i / 30, bit = i % 30;
    r[i] = static_cast<int8_t>((a.v[limb] >> bit) & 1);
  }
  for (int j = 0; j < 256; ++j) {
    if (!r[j]) continue;
    for (int b = 1; b <= 6 && j + b < 256; ++b) {
      int shifted = r[j + b] << b;
      if (r[j] + shifted <= m) {
        r[j] = static_cast<int8_t>(r[j] + shifted);
        r[j + b] = 0;
      } else if (r[j] - shifted >= -m) {
        r[j] = static_cast<int8_t>(r[j] - shifted);
        for (int k = j + b; k < 256; ++k) {
          if (!r[k]) {
            r[k] = 1;
            break;
          }
          r[k] = 0;
        }
      } else if (r[j + b]) {
        break;
      }
    }
  }
}

bool ScalarModLLessThan(const ScalarModL& a, const ScalarModL& b, int n) {
  for (int i = n; i >= 0; --i) {
    if (a.v[i] != b.v[i]) return a.v[i] < b.v[i];
  }
  return false;
}

void ScalarModLSubLimbs(ScalarModL& out, const ScalarModL& a, const ScalarModL& b, int n) {
  uint32_t borrow = 0;
  for (int i = 0; i <= n; ++i) {
    uint32_t d = a.v[i] - b.v[i] - borrow;
    borrow = d >> 31;
    out.v[i] = d & kMask30;
  }
}

bool ScalarModLBelow2To128(const ScalarModL& a) {
  return (a.v[8] | a.v[7] | a.v[6] | a.v[5]) == 0 && a.v[4] < (1u << 8);
}

bool ScalarModLIsZero(const ScalarModL& a) {
  uint32_t x = 0;
  for (int i = 0; i < 9; ++i) x |= a.v[i];
  return x == 0;
}

}  // namespace bh
