#include "crypto/curve25519/X25519.h"

#include <cstring>

#include "crypto/SecureWipe.h"
#include "crypto/curve25519/CurveSupport.h"
#include "crypto/curve25519/X25519Field.h"

namespace bh {

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

void Clamp(uint8_t k[32]) {
  k[0] &= 0xf8;
  k[31] = static_cast<uint8_t>((k[31] & 0x7f) | 0x40);
}

}  // namespace

void X25519ScalarMult(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32]) {
  uint8_t k[32];
  std::memcpy(k, scalar, 32);
  Clamp(k);

  X25519Field x1, x2{}, z2{}, x3, z3{};
  X25519FieldExpand(x1, u);
  x2.v[0] = 1;
  x3 = x1;
  z3.v[0] = 1;

  X25519Field a, aa, b, bb, e, c, d, da, cb, t;
  for (int pos = 255; pos >= 0; --pos) {
    const int64_t mask = -static_cast<int64_t>((k[pos >> 3] >> (pos & 7)) & 1);
    X25519FieldSwap(x2, x3, mask);
    X25519FieldSwap(z2, z3, mask);

    X25519FieldAdd(a, x2, z2);
    X25519FieldSquare(aa, a);
    X25519FieldSub(b, x2, z2);
    X25519FieldSquare(bb, b);
    X25519FieldSub(e, aa, bb);
    X25519FieldAdd(c, x3, z3);
    X25519FieldSub(d, x3, z3);
    X25519FieldMul(da, d, a);
    X25519FieldMul(cb, c, b);
    X25519FieldAdd(t, da, cb);
    X25519FieldSquare(x3, t);
    X25519FieldSub(t, da, cb);
    X25519FieldSquare(t, t);
    X25519FieldMul(z3, x1, t);
    X25519FieldMul(x2, aa, bb);
    X25519FieldMul121665(t, e);
    X25519FieldAdd(t, aa, t);
    X25519FieldMul(z2, e, t);

    X25519FieldSwap(x2, x3, mask);
    X25519FieldSwap(z2, z3, mask);
  }

  X25519FieldInvert(z2, z2);
  X25519FieldMul(x2, x2, z2);
  X25519FieldContract(out, x2);

  WipeMemory(k, sizeof k);
  WipeMemory(&x2, sizeof x2);
  WipeMemory(&z2, sizeof z2);
  WipeMemory(&x3, sizeof x3);
  WipeMemory(&z3, sizeof z3);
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
