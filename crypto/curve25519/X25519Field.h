#pragma once
// The field of p = 2^255 - 19 as X25519 uses it: ten signed 64-bit limbs in
// radix 2^25.5, so that sums and differences need no carry. Kept apart from
// Field25519; none of these operations branches on the values it computes with.
#include <cstdint>

namespace bh {

struct X25519Field {
  int64_t v[10];
};

void X25519FieldAdd(X25519Field& out, const X25519Field& a, const X25519Field& b);
void X25519FieldSub(X25519Field& out, const X25519Field& a, const X25519Field& b);
void X25519FieldMul(X25519Field& out, const X25519Field& a, const X25519Field& b);
void X25519FieldSquare(X25519Field& out, const X25519Field& a);
void X25519FieldMul121665(X25519Field& out, const X25519Field& a);
void X25519FieldInvert(X25519Field& out, const X25519Field& a);
// Bits 0..254 of 32 little-endian bytes; no check against p.
void X25519FieldExpand(X25519Field& out, const uint8_t in[32]);
// The canonical value in [0, p) as 32 little-endian bytes.
void X25519FieldContract(uint8_t out[32], const X25519Field& a);
// Exchanges a and b when the mask is all ones (it must be all ones or zero).
void X25519FieldSwap(X25519Field& a, X25519Field& b, int64_t mask);

}  // namespace bh
