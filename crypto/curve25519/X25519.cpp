#include "crypto/curve25519/X25519.h"

#include <cstring>

#include "crypto/SecureWipe.h"
#include "crypto/curve25519/CurveSupport.h"
#include "crypto/curve25519/Field51.h"
#include "crypto/curve25519/Field64Mulx.h"

namespace bh {

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

void Clamp(uint8_t k[32]) {
  k[0] &= 0xf8;
  k[31] = static_cast<uint8_t>((k[31] & 0x7f) | 0x40);
}

void LadderRadix51(uint8_t out[32], const uint8_t k[32], const uint8_t u[32]) {
  // The Montgomery ladder of RFC 7748 section 5, in radix 2^51. The pair is
  // exchanged only when the scalar bit differs from the previous one, by a
  // mask, never a branch.
  Field51 x1, x2{}, z2{}, x3, z3{};
  Field51Expand(x1, u);
  x2.v[0] = 1;
  x3 = x1;
  z3.v[0] = 1;

  Field51 a, aa, b, bb, e, c, d, da, cb, t;
  uint64_t swap = 0;
  for (int pos = 254; pos >= 0; --pos) {
    const uint64_t bit = (k[pos >> 3] >> (pos & 7)) & 1;
    swap ^= bit;
    Field51Swap(x2, x3, 0 - swap);
    Field51Swap(z2, z3, 0 - swap);
    swap = bit;

    Field51Add(a, x2, z2);
    Field51Square(aa, a);
    Field51Sub(b, x2, z2);
    Field51Square(bb, b);
    Field51Sub(e, aa, bb);
    Field51Add(c, x3, z3);
    Field51Sub(d, x3, z3);
    Field51Mul(da, d, a);
    Field51Mul(cb, c, b);
    Field51Add(t, da, cb);
    Field51Square(x3, t);
    Field51Sub(t, da, cb);
    Field51Square(t, t);
    Field51Mul(z3, x1, t);
    Field51Mul(x2, aa, bb);
    Field51Mul121665(t, e);
    Field51Add(t, aa, t);
    Field51Mul(z2, e, t);
  }
  Field51Swap(x2, x3, 0 - swap);
  Field51Swap(z2, z3, 0 - swap);

  Field51Invert(z2, z2);
  Field51Mul(x2, x2, z2);
  Field51Contract(out, x2);

  WipeMemory(&x2, sizeof x2);
  WipeMemory(&z2, sizeof z2);
  WipeMemory(&x3, sizeof x3);
  WipeMemory(&z3, sizeof z3);
  WipeMemory(&a, sizeof a);
  WipeMemory(&b, sizeof b);
  WipeMemory(&e, sizeof e);
  WipeMemory(&t, sizeof t);
}

}  // namespace

bool X25519ImplementationAvailable(X25519Implementation impl) {
  return impl == X25519Implementation::kPortable || Field64MulxSupported();
}

void X25519ScalarMultWith(X25519Implementation impl, uint8_t out[32], const uint8_t scalar[32],
                          const uint8_t u[32]) {
  uint8_t k[32];
  std::memcpy(k, scalar, 32);
  Clamp(k);
  if (impl == X25519Implementation::kMulxAdx)
    X25519LadderMulx(out, k, u);
  else
    LadderRadix51(out, k, u);
  WipeMemory(k, sizeof k);
}

void X25519ScalarMult(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32]) {
  X25519ScalarMultWith(Field64MulxSupported() ? X25519Implementation::kMulxAdx : X25519Implementation::kPortable,
                       out, scalar, u);
}

std::string GenerateX25519PrivateKey() {
  std::string key = curve::RandomByteString(32);
  Clamp(reinterpret_cast<uint8_t*>(key.data()));
  return key;
}

std::string X25519PublicKey(const std::string& privateKey) {
  if (privateKey.size() != 32) return {};
  static constexpr uint8_t kBase[32] = {9};
  std::string out(32, '\0');
  X25519ScalarMult(reinterpret_cast<uint8_t*>(out.data()), Bytes(privateKey), kBase);
  return out;
}

std::string X25519SharedSecret(const std::string& privateKey, const std::string& peerPublicKey) {
  if (privateKey.size() != 32 || peerPublicKey.size() != 32) return {};
  std::string out(32, '\0');
  auto* o = reinterpret_cast<uint8_t*>(out.data());
  X25519ScalarMult(o, Bytes(privateKey), Bytes(peerPublicKey));
  uint8_t any = 0;
  for (int i = 0; i < 32; ++i) any |= o[i];
  if (any == 0) return {};
  return out;
}

}  // namespace bh
