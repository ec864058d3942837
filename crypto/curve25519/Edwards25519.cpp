#include "crypto/curve25519/Edwards25519.h"

#include <cstring>
#include <memory>

namespace bh {

namespace {

// Equality of two small non-negative integers as an all-ones/all-zero mask.
inline uint32_t EqualMask(uint32_t a, uint32_t b) { return 0u - (((a ^ b) - 1) >> 31); }

struct FixedBaseEntry {
  uint8_t ysubx[32], yaddx[32], t2d[32];
};

struct BaseTables {
  EdwardsPoint base;
  // Entry (g, k - 1) is k * 256^g * B; row 0 keeps 2xy without the factor d.
  FixedBaseEntry fixed[32][8];
  // Entry i is (2i + 1) * B.
  PrecomputedPoint sliding[32];
};

void ToAffinePrecomputed(PrecomputedPoint& out, const EdwardsPoint& p, const Field25519& factor) {
  Field25519 zinv, x, y, xy;
  Field25519Invert(zinv, p.Z);
  Field25519Mul(x, p.X, zinv);
  Field25519Mul(y, p.Y, zinv);
  Field25519SubReduce(out.ysubx, y, x);
  Field25519AddReduce(out.yaddx, y, x);
  Field25519Mul(xy, x, y);
  Field25519Mul(out.t2d, xy, factor);
}

std::unique_ptr<BaseTables> BuildTables() {
  auto t = std::make_unique<BaseTables>();
  uint8_t enc[32];
  std::memset(enc, 0x66, sizeof enc);
  enc[0] = 0x58;
  EdwardsPoint negB;
  EdwardsDecodeNegated(negB, enc);
  EdwardsNegate(t->base, negB);

  const Field25519 two{{2, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
  EdwardsPoint rowBase = t->base;
  for (int g = 0; g < 32; ++g) {
    EdwardsPoint cur = rowBase;
    for (int k = 0; k < 8; ++k) {
      if (k > 0) EdwardsAdd(cur, cur, rowBase);
      PrecomputedPoint pre;
      ToAffinePrecomputed(pre, cur, g == 0 ? two : kField25519D2);
      Field25519Contract(t->fixed[g][k].ysubx, pre.ysubx);
      Field25519Contract(t->fixed[g][k].yaddx, pre.yaddx);
      Field25519Contract(t->fixed[g][k].t2d, pre.t2d);
    }
    // next row base: 256 * rowBase
    CompletedPoint c;
    for (int i = 0; i < 8; ++i) {
      EdwardsDouble(c, rowBase);
      EdwardsCompletedToExtended(rowBase, c);
    }
  }

  EdwardsPoint twoB, cur = t->base;
  CompletedPoint c;
  EdwardsDouble(c, t->base);
  EdwardsCompletedToExtended(twoB, c);
  for (int i = 0; i < 32; ++i) {
    if (i > 0) EdwardsAdd(cur, cur, twoB);
    ToAffinePrecomputed(t->sliding[i], cur, kField25519D2);
  }
  return t;
}

const BaseTables& Tables() {
  static const std::unique_ptr<BaseTables> tables = BuildTables();
  return *tables;
}

// Constant-time look-up of digit b in [-8, 8] in row g of the fixed-base table.
void LookupFixed(PrecomputedPoint& out, int g, int8_t b) {
  const uint32_t ub = static_cast<uint32_t>(static_cast<int32_t>(b));
  const uint32_t negative = ub >> 31;
  const uint32_t babs = (ub ^ (0u - negative)) + negative;  // |b|
  uint8_t sel[96] = {};
  sel[0] = 1;   // y - x of the neutral
  sel[32] = 1;  // y + x of the neutral
  const FixedBaseEntry* row = Tables().fixed[g];
  for (uint32_t k = 1; k <= 8; ++k) {
    const uint8_t mask = static_cast<uint8_t>(EqualMask(babs, k));
    const auto* e = reinterpret_cast<const uint8_t*>(&row[k - 1]);
    for (int i = 0; i < 96; ++i) sel[i] = static_cast<uint8_t>((e[i] & mask) | (sel[i] & ~mask));
  }
  Field25519Expand(out.ysubx, sel);
  Field25519Expand(out.yaddx, sel + 32);
  Field25519Expand(out.t2d, sel + 64);
  const uint32_t negMask = 0u - negative;
  Field25519Swap(out.ysubx, out.yaddx, negMask);
  Field25519 neg;
  Field25519Neg(neg, out.t2d);
  Field25519Select(out.t2d, neg, negMask);
}

void DoubleTimes(EdwardsPoint& p, int n) {
  CompletedPoint c;
  for (int i = 0; i < n; ++i) {
    EdwardsDouble(c, p);
    if (i + 1 < n)
      EdwardsCompletedToProjective(p, c);
    else
      EdwardsCompletedToExtended(p, c);
  }
}

}  // namespace

void EdwardsDouble(CompletedPoint& r, const EdwardsPoint& p) {
  Field25519 a, b, c, s;
  Field25519Square(a, p.X);
  Field25519Square(b, p.Y);
  Field25519Square(c, p.Z);
  Field25519AddReduce(c, c, c);
  Field25519Add(s, p.X, p.Y);
  Field25519Square(s, s);
  Field25519 ab;
  Field25519Add(ab, a, b);
  Field25519SubReduce(r.x, s, ab);
  Field25519Add(r.y, b, a);
  Field25519Sub(r.z, b, a);
  Field25519SubReduce(r.t, c, r.z);
}

void EdwardsCompletedToExtended(EdwardsPoint& r, const CompletedPoint& c) {
  Field25519Mul(r.X, c.x, c.t);
  Field25519Mul(r.Y, c.y, c.z);
  Field25519Mul(r.Z, c.z, c.t);
  Field25519Mul(r.T, c.x, c.y);
}

void EdwardsCompletedToProjective(EdwardsPoint& r, const CompletedPoint& c) {
  Field25519Mul(r.X, c.x, c.t);
  Field25519Mul(r.Y, c.y, c.z);
  Field25519Mul(r.Z, c.z, c.t);
}

void EdwardsAdd(EdwardsPoint& r, const EdwardsPoint& p, const EdwardsPoint& q) {
  Field25519 a, b, c, e, t1, t2;
  Field25519Sub(t1, p.Y, p.X);
  Field25519Sub(t2, q.Y, q.X);
  Field25519Mul(a, t1, t2);
  Field25519Add(t1, p.Y, p.X);
  Field25519Add(t2, q.Y, q.X);
  Field25519Mul(b, t1, t2);
  Field25519Mul(c, p.T, q.T);
  Field25519Mul(c, c, kField25519D2);
  Field25519Mul(e, p.Z, q.Z);
  Field25519AddReduce(e, e, e);
  Field25519 E, F, G, H;
  Field25519Sub(E, b, a);
  Field25519Sub(F, e, c);
  Field25519Add(G, e, c);
  Field25519Add(H, b, a);
  Field25519Mul(r.X, E, F);
  Field25519Mul(r.Y, H, G);
  Field25519Mul(r.Z, G, F);
  Field25519Mul(r.T, E, H);
}

void EdwardsAddPrecomputed(EdwardsPoint& r, const PrecomputedPoint& q) {
  Field25519 a, b, c, e, t1;
  Field25519Sub(t1, r.Y, r.X);
  Field25519Mul(a, t1, q.ysubx);
  Field25519Add(t1, r.Y, r.X);
  Field25519Mul(b, t1, q.yaddx);
  Field25519Mul(c, r.T, q.t2d);
  Field25519AddReduce(e, r.Z, r.Z);
  Field25519 E, F, G, H;
  Field25519Sub(E, b, a);
  Field25519Sub(F, e, c);
  Field25519Add(G, e, c);
  Field25519Add(H, b, a);
  Field25519Mul(r.X, E, F);
  Field25519Mul(r.Y, H, G);
  Field25519Mul(r.Z, G, F);
  Field25519Mul(r.T, E, H);
}

void EdwardsToCached(CachedPoint& r, const EdwardsPoint& p) {
  Field25519SubReduce(r.ysubx, p.Y, p.X);
  Field25519AddReduce(r.yaddx, p.Y, p.X);
  r.z = p.Z;
  Field25519Mul(r.t2d, p.T, kField25519D2);
}

void EdwardsAddCachedSigned(CompletedPoint& r, const EdwardsPoint& p, const CachedPoint& q, bool negate) {
  Field25519 a, b, c, e, t1;
  Field25519Sub(t1, p.Y, p.X);
  Field25519Mul(a, t1, negate ? q.yaddx : q.ysubx);
  Field25519Add(t1, p.Y, p.X);
  Field25519Mul(b, t1, negate ? q.ysubx : q.yaddx);
  Field25519Mul(c, p.T, q.t2d);
  Field25519Mul(e, p.Z, q.z);
  Field25519AddReduce(e, e, e);
  Field25519Sub(r.x, b, a);
  Field25519Add(r.y, b, a);
  if (negate) {
    Field25519Sub(r.z, e, c);
    Field25519Add(r.t, e, c);
  } else {
    Field25519Add(r.z, e, c);
    Field25519Sub(r.t, e, c);
  }
}

void EdwardsAddPrecomputedSigned(CompletedPoint& r, const EdwardsPoint& p, const PrecomputedPoint& q, bool negate) {
  Field25519 a, b, c, e, t1;
  Field25519Sub(t1, p.Y, p.X);
  Field25519Mul(a, t1, negate ? q.yaddx : q.ysubx);
  Field25519Add(t1, p.Y, p.X);
  Field25519Mul(b, t1, negate ? q.ysubx : q.yaddx);
  Field25519Mul(c, p.T, q.t2d);
  Field25519AddReduce(e, p.Z, p.Z);
  Field25519Sub(r.x, b, a);
  Field25519Add(r.y, b, a);
  if (negate) {
    Field25519Sub(r.z, e, c);
    Field25519Add(r.t, e, c);
  } else {
    Field25519Add(r.z, e, c);
    Field25519Sub(r.t, e, c);
  }
}

void EdwardsNegate(EdwardsPoint& r, const EdwardsPoint& p) {
  Field25519Neg(r.X, p.X);
  r.Y = p.Y;
  r.Z = p.Z;
  Field25519Neg(r.T, p.T);
}

bool EdwardsDecodeNegated(EdwardsPoint& r, const uint8_t in[32]) {
  const uint32_t sign = in[31] >> 7;
  Field25519Expand(r.Y, in);
  r.Z = kField25519One;

  Field25519 u, v, y2, v3, t;
  Field25519Square(y2, r.Y);
  Field25519SubReduce(u, y2, kField25519One);  // y^2 - 1
  Field25519Mul(v, y2, kField25519D);
  Field25519AddReduce(v, v, kField25519One);  // d y^2 + 1

  // x = u v^3 (u v^7)^((p-5)/8)
  Field25519Square(v3, v);
  Field25519Mul(v3, v3, v);
  Field25519Square(t, v3);
  Field25519Mul(t, t, v);
  Field25519Mul(t, t, u);  // u v^7
  Field25519PowP58(t, t);
  Field25519Mul(t, t, v3);
  Field25519Mul(r.X, t, u);

  Field25519 vx2, check;
  Field25519Square(vx2, r.X);
  Field25519Mul(vx2, vx2, v);
  Field25519SubReduce(check, vx2, u);
  if (!Field25519IsZeroMask(check)) {
    Field25519AddReduce(check, vx2, u);
    if (!Field25519IsZeroMask(check)) return false;
    Field25519Mul(r.X, r.X, kField25519SqrtM1);
  }
  if (Field25519IsNegative(r.X) == sign) Field25519Neg(r.X, r.X);
  Field25519Mul(r.T, r.X, r.Y);
  return true;
}

void EdwardsEncode(uint8_t out[32], const EdwardsPoint& p) {
  Field25519 zinv, x, y;
  Field25519Invert(zinv, p.Z);
  Field25519Mul(x, p.X, zinv);
  Field25519Mul(y, p.Y, zinv);
  Field25519Contract(out, y);
  out[31] ^= static_cast<uint8_t>(Field25519IsNegative(x) << 7);
}

void EdwardsBaseMul(EdwardsPoint& r, const ScalarModL& s) {
  int8_t d[64];
  ScalarModLRecodeRadix16(d, s);
  PrecomputedPoint pre;

  LookupFixed(pre, 0, d[1]);
  Field25519SubReduce(r.X, pre.yaddx, pre.ysubx);  // 2x
  Field25519AddReduce(r.Y, pre.yaddx, pre.ysubx);  // 2y
  r.Z = Field25519{{2, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
  r.T = pre.t2d;  // row 0 holds 2xy, so T = X*Y/Z
  for (int i = 3; i < 64; i += 2) {
    LookupFixed(pre, i / 2, d[i]);
    EdwardsAddPrecomputed(r, pre);
  }
  DoubleTimes(r, 4);
  LookupFixed(pre, 0, d[0]);
  Field25519Mul(pre.t2d, pre.t2d, kField25519D);
  EdwardsAddPrecomputed(r, pre);
  for (int i = 2; i < 64; i += 2) {
    LookupFixed(pre, i / 2, d[i]);
    EdwardsAddPrecomputed(r, pre);
  }
  std::memset(d, 0, sizeof d);
}

void EdwardsDoubleMul(EdwardsPoint& r, const EdwardsPoint& p, const ScalarModL& s1, const ScalarModL& s2) {
  int8_t w1[256], w2[256];
  ScalarModLRecodeSliding(w1, s1, 5);
  ScalarModLRecodeSliding(w2, s2, 7);

  CachedPoint multiples[8];  // P, 3P, ..., 15P
  EdwardsToCached(multiples[0], p);
  CompletedPoint c;
  EdwardsDouble(c, p);
  EdwardsPoint twoP, cur = p;
  EdwardsCompletedToExtended(twoP, c);
  CachedPoint twoPc;
  EdwardsToCached(twoPc, twoP);
  for (int i = 1; i < 8; ++i) {
    EdwardsAddCachedSigned(c, cur, twoPc, false);
    EdwardsCompletedToExtended(cur, c);
    EdwardsToCached(multiples[i], cur);
  }

  r = kEdwardsNeutral;
  int i = 255;
  while (i >= 0 && !w1[i] && !w2[i]) --i;
  if (i < 0) return;

  const PrecomputedPoint* sliding = Tables().sliding;
  for (; i >= 0; --i) {
    EdwardsDouble(c, r);
    if (w1[i]) {
      EdwardsCompletedToExtended(r, c);
      EdwardsAddCachedSigned(c, r, multiples[(w1[i] < 0 ? -w1[i] : w1[i]) / 2], w1[i] < 0);
    }
    if (w2[i]) {
      EdwardsCompletedToExtended(r, c);
      EdwardsAddPrecomputedSigned(c, r, sliding[(w2[i] < 0 ? -w2[i] : w2[i]) / 2], w2[i] < 0);
    }
    EdwardsCompletedToProjective(r, c);
  }
}

void EdwardsScalarMul(EdwardsPoint& r, const EdwardsPoint& p, const ScalarModL& s) {
  int8_t d[64];
  ScalarModLRecodeRadix16(d, s);

  CachedPoint table[8];  // k * P for k = 1..8
  EdwardsToCached(table[0], p);
  EdwardsPoint cur = p;
  CompletedPoint c;
  for (int k = 1; k < 8; ++k) {
    EdwardsAddCachedSigned(c, cur, table[0], false);
    EdwardsCompletedToExtended(cur, c);
    EdwardsToCached(table[k], cur);
  }

  r = kEdwardsNeutral;
  for (int i = 63; i >= 0; --i) {
    if (i < 63) DoubleTimes(r, 4);
    const uint32_t ub = static_cast<uint32_t>(static_cast<int32_t>(d[i]));
    const uint32_t negative = ub >> 31;
    const uint32_t babs = (ub ^ (0u - negative)) + negative;
    CachedPoint sel{kField25519One, kField25519One, kField25519One, kField25519Zero};
    for (uint32_t k = 1; k <= 8; ++k) {
      const uint32_t mask = EqualMask(babs, k);
      Field25519Select(sel.ysubx, table[k - 1].ysubx, mask);
      Field25519Select(sel.yaddx, table[k - 1].yaddx, mask);
      Field25519Select(sel.z, table[k - 1].z, mask);
      Field25519Select(sel.t2d, table[k - 1].t2d, mask);
    }
    const uint32_t negMask = 0u - negative;
    Field25519Swap(sel.ysubx, sel.yaddx, negMask);
    Field25519 neg;
    Field25519Neg(neg, sel.t2d);
    Field25519Select(sel.t2d, neg, negMask);
    EdwardsAddCachedSigned(c, r, sel, false);
    EdwardsCompletedToExtended(r, c);
  }
  std::memset(d, 0, sizeof d);
}

bool EdwardsIsNeutral(const EdwardsPoint& p) {
  uint8_t x[32], y[32], z[32];
  Field25519Contract(x, p.X);
  Field25519Contract(y, p.Y);
  Field25519Contract(z, p.Z);
  static constexpr uint8_t kZero[32] = {};
  return std::memcmp(x, kZero, 32) == 0 && std::memcmp(y, z, 32) == 0;
}

bool EdwardsHasSmallOrder(const EdwardsPoint& p) {
  EdwardsPoint q = p;
  CompletedPoint c;
  for (int i = 0; i < 3; ++i) {
    EdwardsDouble(c, q);
    EdwardsCompletedToExtended(q, c);
  }
  // The group has no element of order 16, so 8P has x = 0 only when it is neutral.
  return Field25519IsZeroMask(q.X) != 0;
}

const EdwardsPoint& EdwardsBasePoint() { return Tables().base; }

}  // namespace bh
