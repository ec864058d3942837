#pragma once
// Fixed-width arithmetic on 127-bit values: the field of p = 2^127 - 1, the
// integers modulo the prime order n = 2^127 - c (c just above 2^64) of the
// curve y^2 = x^3 - 3x + b over that field, and its points in modified
// Jacobian coordinates. Values are four 32-bit words, least significant first,
// always reduced. These operate on public data (network-coded packets) and are
// not constant time.
#include <array>
#include <cstdint>

namespace bh {

struct Int127 {
  uint32_t w[4];
  friend bool operator==(const Int127&, const Int127&) = default;
};
using Field127 = Int127;
using Scalar127 = Int127;

// X, Y, Z and T = -3 Z^4; the affine point is (X/Z^2, Y/Z^3). Z = 0 is the
// point at infinity.
struct CurvePoint127 {
  Int127 X, Y, Z, T;
  friend bool operator==(const CurvePoint127&, const CurvePoint127&) = default;
};
using CurvePoint = CurvePoint127;

// p = 2^127 - 1
inline constexpr Int127 kField127Prime{{0xffffffff, 0xffffffff, 0xffffffff, 0x7fffffff}};
inline constexpr Int127 kField127MinusThree{{0xfffffffc, 0xffffffff, 0xffffffff, 0x7fffffff}};
// n, the prime number of points of the curve, and c = 2^127 - n.
inline constexpr Int127 kCurve127Order{{0x51bb78df, 0xb34f1403, 0xfffffffe, 0x7fffffff}};
inline constexpr Int127 kCurve127OrderComplement{{0xae448721, 0x4cb0ebfc, 0x1, 0x0}};

void FieldMul127(Field127& x, const Field127& y);
void FieldSquare127(Field127& x);
void FieldSub127(Field127& x, const Field127& y);
void FieldAdd127(Field127& x, const Field127& y);
void FieldInvert127(Field127& x);

void ScalarMul127(Scalar127& x, const Scalar127& y);
void ScalarSquare127(Scalar127& x);
void ScalarInvert127(Scalar127& x);
void ScalarAdd127(Scalar127& x, const Scalar127& y);
void ScalarSub127(Scalar127& x, const Scalar127& y);
// Reduces any value below 2^127 modulo n.
void ScalarReduce127(Scalar127& x);

// P = P + Q by the Jacobian addition (add-2007-bl). Equal points are doubled,
// opposite points give the point at infinity, and infinity is the neutral
// element, so that no input makes a wrong sum.
void CurvePointAdd127(CurvePoint127& p, const CurvePoint127& q);
// P = 2P (dbl for a = -3 with the cached T).
void CurvePointDouble127(CurvePoint127& p);
// Converts P to affine form in place and returns x with bit 127 set when y is odd.
std::array<uint8_t, 16> CurvePointEncode127(CurvePoint127& p);

// Little-endian conversions of the 16-byte form (bit 127 kept).
Int127 Int127FromBytes(const uint8_t in[16]);
void Int127ToBytes(uint8_t out[16], const Int127& v);
bool Int127IsZero(const Int127& v);

}  // namespace bh
