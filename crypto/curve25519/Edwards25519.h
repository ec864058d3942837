#pragma once
// Points of the twisted Edwards curve -x^2 + y^2 = 1 + d x^2 y^2 over the field
// of p = 2^255 - 19 (edwards25519, RFC 8032): point forms, doubling and
// addition, 32-byte encoding, the constant-time multiplications and the
// variable-time double multiplication of verification.
#include <cstdint>

#include "crypto/curve25519/Field25519.h"
#include "crypto/curve25519/ScalarModL.h"

namespace bh {

// Extended coordinates: x = X/Z, y = Y/Z, x*y = T/Z. Projective use leaves T stale.
struct EdwardsPoint {
  Field25519 X, Y, Z, T;
};
// The point (x/z, y/t): the output of doubling and of the signed additions.
struct CompletedPoint {
  Field25519 x, y, z, t;
};
// An affine point prepared for addition: y - x, y + x, 2d*x*y.
struct PrecomputedPoint {
  Field25519 ysubx, yaddx, t2d;
};
// A projective point prepared for addition: Y - X, Y + X, Z, 2d*T.
struct CachedPoint {
  Field25519 ysubx, yaddx, z, t2d;
};

inline constexpr EdwardsPoint kEdwardsNeutral{kField25519Zero, kField25519One, kField25519One, kField25519Zero};

void EdwardsDouble(CompletedPoint& r, const EdwardsPoint& p);
void EdwardsCompletedToExtended(EdwardsPoint& r, const CompletedPoint& c);
void EdwardsCompletedToProjective(EdwardsPoint& r, const CompletedPoint& c);
void EdwardsAdd(EdwardsPoint& r, const EdwardsPoint& p, const EdwardsPoint& q);
void EdwardsAddPrecomputed(EdwardsPoint& r, const PrecomputedPoint& q);
void EdwardsToCached(CachedPoint& r, const EdwardsPoint& p);
// p plus q, or minus q when negate is set (variable time in negate).
void EdwardsAddCachedSigned(CompletedPoint& r, const EdwardsPoint& p, const CachedPoint& q, bool negate);
void EdwardsAddPrecomputedSigned(CompletedPoint& r, const EdwardsPoint& p, const PrecomputedPoint& q, bool negate);
void EdwardsNegate(EdwardsPoint& r, const EdwardsPoint& p);

// Decodes 32 bytes into the negation of the encoded point. Fails when the
// y-coordinate has no matching x; y at or above p and x = 0 with the sign bit
// set are accepted, as verification has always done.
bool EdwardsDecodeNegated(EdwardsPoint& r, const uint8_t in[32]);
void EdwardsEncode(uint8_t out[32], const EdwardsPoint& p);

// s*B for any s below 2^255, constant time.
void EdwardsBaseMul(EdwardsPoint& r, const ScalarModL& s);
// s1*P + s2*B in projective form, variable time (public inputs only).
void EdwardsDoubleMul(EdwardsPoint& r, const EdwardsPoint& p, const ScalarModL& s1, const ScalarModL& s2);
// s*P for any s below 2^255, constant time in s.
void EdwardsScalarMul(EdwardsPoint& r, const EdwardsPoint& p, const ScalarModL& s);

// Variable-time tests on public points.
bool EdwardsIsNeutral(const EdwardsPoint& p);
bool EdwardsHasSmallOrder(const EdwardsPoint& p);

// The base point B in extended form.
const EdwardsPoint& EdwardsBasePoint();

}  // namespace bh
