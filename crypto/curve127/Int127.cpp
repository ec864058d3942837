#include "crypto/curve127/Int127.h"

namespace bh {

namespace {

// 4x4-word product into eight words.
void MulWide(uint32_t out[8], const Int127& a, const Int127& b) {
  uint64_t acc[8] = {};
  for (int i = 0; i < 4; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < 4; ++j) {
      uint64_t t = static_cast<uint64_t>(a.w[i]) * b.w[j] + acc[i + j] + carry;
      acc[i + j] = t & 0xffffffff;
      carry = t >> 32;
    }
    acc[i + 4] = carry;
  }
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint32_t>(acc[i]);
}

// Sum of two values below 2^128, as four words and the carry out.
uint32_t Add128(Int127& x, const Int127& y) {
  uint64_t carry = 0;
  for (int i = 0; i < 4; ++i) {
    uint64_t t = static_cast<uint64_t>(x.w[i]) + y.w[i] + carry;
    x.w[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  return static_cast<uint32_t>(carry);
}

// Difference of two values below 2^128, returning the borrow out.
uint32_t Sub128(Int127& x, const Int127& y) {
  uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    uint64_t t = static_cast<uint64_t>(x.w[i]) - y.w[i] - borrow;
    x.w[i] = static_cast<uint32_t>(t);
    borrow = (t >> 32) & 1;
  }
  return static_cast<uint32_t>(borrow);
}

bool GreaterOrEqual(const Int127& a, const Int127& b) {
  for (int i = 3; i >= 0; --i) {
    if (a.w[i] != b.w[i]) return a.w[i] > b.w[i];
  }
  return true;
}

void AddOne(Int127& x) {
  for (int i = 0; i < 4; ++i)
    if (++x.w[i] != 0) break;
}

// A value below 2^128 reduced modulo p: bit 127 folds back as 1.
void FoldField(Int127& x) {
  while (x.w[3] & 0x80000000u) {
    x.w[3] &= 0x7fffffff;
    AddOne(x);
  }
  if (x == kField127Prime) x = Int127{};
}

// Reduces an eight-word value modulo n using 2^127 = c (mod n).
void ReduceScalarWide(Int127& out, const uint32_t in[8]) {
  uint32_t v[8];
  for (int i = 0; i < 8; ++i) v[i] = in[i];
  for (;;) {
    // hi = v >> 127
    uint32_t hi[5] = {};
    bool any = false;
    for (int i = 0; i < 5; ++i) {
      uint32_t lowPart = v[i + 3] >> 31;
      uint32_t highPart = (i + 4 < 8) ? v[i + 4] << 1 : 0;
      hi[i] = lowPart | highPart;
      any |= hi[i] != 0;
    }
    if (!any) break;
    uint32_t next[8] = {v[0], v[1], v[2], v[3] & 0x7fffffff, 0, 0, 0, 0};
    // next += hi * c
    for (int i = 0; i < 5; ++i) {
      uint64_t carry = 0;
      for (int j = 0; j < 3; ++j) {
        uint64_t t = static_cast<uint64_t>(hi[i]) * kCurve127OrderComplement.w[j] + next[i + j] + carry;
        next[i + j] = static_cast<uint32_t>(t);
        carry = t >> 32;
      }
      for (int k = i + 3; k < 8 && carry; ++k) {
        uint64_t t = static_cast<uint64_t>(next[k]) + carry;
        next[k] = static_cast<uint32_t>(t);
        carry = t >> 32;
      }
    }
    for (int i = 0; i < 8; ++i) v[i] = next[i];
  }
  out = Int127{{v[0], v[1], v[2], v[3]}};
  if (GreaterOrEqual(out, kCurve127Order)) Sub128(out, kCurve127Order);
}

}  // namespace

void FieldMul127(Field127& x, const Field127& y) {
  uint32_t prod[8];
  MulWide(prod, x, y);
  Int127 lo{{prod[0], prod[1], prod[2], prod[3] & 0x7fffffff}};
  Int127 hi;
  for (int i = 0; i < 4; ++i) hi.w[i] = (prod[i + 3] >> 31) | (prod[i + 4] << 1);
  Add128(lo, hi);  // below 2^128: both parts are below 2^127
  FoldField(lo);
  x = lo;
}

void FieldSquare127(Field127& x) { FieldMul127(x, x); }

void FieldSub127(Field127& x, const Field127& y) {
  Sub128(x, y);
  if (x.w[3] & 0x80000000u) {
    // Negative: 2^128 + (x - y); clearing bit 127 and subtracting 1 adds p.
    x.w[3] &= 0x7fffffff;
    Sub128(x, Int127{{1, 0, 0, 0}});
  }
  if (x == kField127Prime) x = Int127{};
}

void FieldAdd127(Field127& x, const Field127& y) {
  Add128(x, y);
  FoldField(x);
}

void FieldInvert127(Field127& x) {
  // x^(p-2) = x^(2^127 - 3): t_k = x^(2^k - 1) and u_k = x^(2^k - 4) for
  // k = 2, 4, ..., 32, then x^(2^64 - 4) and x^(2^64 - 2).
  const Field127 base = x;
  Field127 t = base;
  FieldSquare127(t);
  FieldMul127(t, base);  // x^3 = t_2
  Field127 u{{1, 0, 0, 0}};  // u_2 = x^0
  for (int k = 2; k < 64; k *= 2) {
    Field127 shifted = t;
    for (int i = 0; i < k; ++i) FieldSquare127(shifted);
    Field127 nextT = shifted;
    FieldMul127(nextT, t);
    FieldMul127(shifted, u);
    u = shifted;  // x^(2^(2k) - 4)
    t = nextT;    // x^(2^(2k) - 1)
  }
  // t = x^(2^64 - 1), u = x^(2^64 - 4)
  Field127 x2 = base;
  FieldSquare127(x2);
  Field127 r = u;
  FieldMul127(r, x2);  // x^(2^64 - 2)
  for (int i = 0; i < 63; ++i) FieldSquare127(r);  // x^(2^127 - 2^64)
  FieldMul127(r, u);     // x^(2^127 - 4)
  FieldMul127(r, base);  // x^(2^127 - 3)
  x = r;
}

void ScalarMul127(Scalar127& x, const Scalar127& y) {
  uint32_t prod[8];
  MulWide(prod, x, y);
  ReduceScalarWide(x, prod);
}

void ScalarSquare127(Scalar127& x) { ScalarMul127(x, x); }

void ScalarReduce127(Scalar127& x) {
  uint32_t wide[8] = {x.w[0], x.w[1], x.w[2], x.w[3], 0, 0, 0, 0};
  ReduceScalarWide(x, wide);
}

void ScalarInvert127(Scalar127& x) {
  // x^(n-2) left to right, with windows of one bit (times x) or two set bits
  // (times x^3).
  Int127 e = kCurve127Order;
  Sub128(e, Int127{{2, 0, 0, 0}});
  const Scalar127 base = x;
  Scalar127 cube = base;
  ScalarSquare127(cube);
  ScalarMul127(cube, base);
  auto bit = [&](int i) { return (e.w[i / 32] >> (i % 32)) & 1; };
  Scalar127 r{{1, 0, 0, 0}};
  int i = 126;
  while (i >= 0) {
    if (!bit(i)) {
      ScalarSquare127(r);
      --i;
    } else if (i > 0 && bit(i - 1)) {
      ScalarSquare127(r);
      ScalarSquare127(r);
      ScalarMul127(r, cube);
      i -= 2;
    } else {
      ScalarSquare127(r);
      ScalarMul127(r, base);
      --i;
    }
  }
  x = r;
}

void ScalarAdd127(Scalar127& x, const Scalar127& y) {
  Add128(x, y);
  if (x.w[3] & 0x80000000u) {
    x.w[3] &= 0x7fffffff;
    Add128(x, kCurve127OrderComplement);
  }
  if (GreaterOrEqual(x, kCurve127Order)) Sub128(x, kCurve127Order);
}

void ScalarSub127(Scalar127& x, const Scalar127& y) {
  Scalar127 negY = kCurve127Order;
  Sub128(negY, y);  // n - y, in (0, n]
  if (negY == kCurve127Order) negY = Scalar127{};
  ScalarAdd127(x, negY);
}

void CurvePointDouble127(CurvePoint127& p) {
  // M = 3X^2 + T, S = 4XY^2, X3 = M^2 - 2S, Y3 = M(S - X3) - 8Y^4, Z3 = 2YZ, T3 = 16Y^4 T
  Field127 xx = p.X;
  FieldSquare127(xx);
  Field127 m = xx;
  FieldAdd127(m, xx);
  FieldAdd127(m, xx);
  FieldAdd127(m, p.T);
  Field127 yy = p.Y;
  FieldSquare127(yy);
  Field127 s = p.X;
  FieldMul127(s, yy);
  FieldAdd127(s, s);
  FieldAdd127(s, s);
  Field127 u = yy;
  FieldSquare127(u);
  FieldAdd127(u, u);
  FieldAdd127(u, u);
  FieldAdd127(u, u);  // 8Y^4
  Field127 x3 = m;
  FieldSquare127(x3);
  FieldSub127(x3, s);
  FieldSub127(x3, s);
  Field127 y3 = s;
  FieldSub127(y3, x3);
  FieldMul127(y3, m);
  FieldSub127(y3, u);
  Field127 z3 = p.Y;
  FieldMul127(z3, p.Z);
  FieldAdd127(z3, z3);
  Field127 t3 = u;
  FieldAdd127(t3, t3);
  FieldMul127(t3, p.T);
  p = CurvePoint127{x3, y3, z3, t3};
}

void CurvePointAdd127(CurvePoint127& p, const CurvePoint127& q) {
  if (Int127IsZero(q.Z)) return;
  if (Int127IsZero(p.Z)) {
    p = q;
    return;
  }
  Field127 z1z1 = p.Z, z2z2 = q.Z;
  FieldSquare127(z1z1);
  FieldSquare127(z2z2);
  Field127 u1 = p.X, u2 = q.X;
  FieldMul127(u1, z2z2);
  FieldMul127(u2, z1z1);
  Field127 s1 = p.Y, s2 = q.Y;
  FieldMul127(s1, q.Z);
  FieldMul127(s1, z2z2);
  FieldMul127(s2, p.Z);
  FieldMul127(s2, z1z1);
  Field127 h = u2;
  FieldSub127(h, u1);
  Field127 r = s2;
  FieldSub127(r, s1);
  if (Int127IsZero(h)) {
    if (Int127IsZero(r)) {
      CurvePointDouble127(p);
    } else {
      p = CurvePoint127{{{1, 0, 0, 0}}, {{1, 0, 0, 0}}, Int127{}, Int127{}};
    }
    return;
  }
  FieldAdd127(r, r);
  Field127 i = h;
  FieldAdd127(i, i);
  FieldSquare127(i);
  Field127 j = h;
  FieldMul127(j, i);
  Field127 v = u1;
  FieldMul127(v, i);
  Field127 x3 = r;
  FieldSquare127(x3);
  FieldSub127(x3, j);
  FieldSub127(x3, v);
  FieldSub127(x3, v);
  Field127 y3 = v;
  FieldSub127(y3, x3);
  FieldMul127(y3, r);
  Field127 s1j = s1;
  FieldMul127(s1j, j);
  FieldSub127(y3, s1j);
  FieldSub127(y3, s1j);
  Field127 z3 = p.Z;
  FieldAdd127(z3, q.Z);
  FieldSquare127(z3);
  FieldSub127(z3, z1z1);
  FieldSub127(z3, z2z2);
  FieldMul127(z3, h);
  Field127 t3 = z3;
  FieldSquare127(t3);
  FieldSquare127(t3);
  FieldMul127(t3, kField127MinusThree);
  p = CurvePoint127{x3, y3, z3, t3};
}

std::array<uint8_t, 16> CurvePointEncode127(CurvePoint127& p) {
  Field127 z2 = p.Z;
  FieldSquare127(z2);
  Field127 z3 = z2;
  FieldMul127(z3, p.Z);
  FieldInvert127(z2);
  FieldInvert127(z3);
  FieldMul127(p.X, z2);
  FieldMul127(p.Y, z3);
  p.Z = Int127{{1, 0, 0, 0}};
  p.T = kField127MinusThree;
  std::array<uint8_t, 16> out;
  Int127ToBytes(out.data(), p.X);
  if (p.Y.w[0] & 1) out[15] |= 0x80;
  return out;
}

Int127 Int127FromBytes(const uint8_t in[16]) {
  Int127 v;
  for (int i = 0; i < 4; ++i)
    v.w[i] = static_cast<uint32_t>(in[4 * i]) | static_cast<uint32_t>(in[4 * i + 1]) << 8 |
             static_cast<uint32_t>(in[4 * i + 2]) << 16 | static_cast<uint32_t>(in[4 * i + 3]) << 24;
  return v;
}

void Int127ToBytes(uint8_t out[16], const Int127& v) {
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<uint8_t>(v.w[i] >> (8 * b));
}

bool Int127IsZero(const Int127& v) { return (v.w[0] | v.w[1] | v.w[2] | v.w[3]) == 0; }

}  // namespace bh
