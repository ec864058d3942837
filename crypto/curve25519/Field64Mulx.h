#pragma once
// The field of p = 2^255 - 19 on four 64-bit limbs, in x86-64 assembly with
// the BMI2 multiply (mulx) and the two independent carry chains of ADX
// (adcx/adox), and the X25519 Montgomery ladder built on it.
//
// Elements are kept partially reduced: any value below 2^256 that is
// congruent to the element. Every operation accepts such values and returns
// one; only the conversion to bytes reduces fully. 2^256 = 38 (mod p), so a
// carry out of the top limb is folded back as 38.
//
// Nothing here branches on, or indexes memory by, the values it computes
// with. Callers must check Field64MulxSupported() before using any of it: on
// a CPU without BMI2 and ADX the instructions fault.
#include <cstdint>

namespace bh {

struct Field64 {
  uint64_t v[4];
};

// True when this build has the assembly (x86-64 with GCC-style inline
// assembly) and the CPU reports both BMI2 and ADX.
bool Field64MulxSupported();

// u-coordinate of the scalar times the point u, the scalar already clamped;
// bit 255 of u is ignored. Output canonical, little-endian.
void X25519LadderMulx(uint8_t out[32], const uint8_t clampedScalar[32], const uint8_t u[32]);

// Single operations, for tests that check them against another
// implementation at the edges of the partially reduced range.
void Field64MulxMul(Field64& out, const Field64& a, const Field64& b);
void Field64MulxSquare(Field64& out, const Field64& a);
// sum = a + b and diff = a - b in one pass.
void Field64MulxAddSub(Field64& sum, Field64& diff, const Field64& a, const Field64& b);
void Field64MulxSub(Field64& out, const Field64& a, const Field64& b);
// a * 121665 + b
void Field64MulxMul121665Add(Field64& out, const Field64& a, const Field64& b);
// a^(p-2); 0 gives 0.
void Field64MulxInvert(Field64& out, const Field64& a);

// Conversions, in plain C++ (usable on any CPU). Expand takes bits 0..254 of
// 32 little-endian bytes; Contract gives the canonical value below p.
void Field64Expand(Field64& out, const uint8_t in[32]);
void Field64Contract(uint8_t out[32], const Field64& a);

}  // namespace bh
