#include "crypto/curve25519/Ed25519Keys.h"

#include <cstring>

#include "crypto/SecureWipe.h"
#include "crypto/curve25519/CurveSupport.h"
#include "crypto/curve25519/Edwards25519.h"
#include "crypto/curve25519/ScalarModL.h"

namespace bh {

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The encoding of -(a*P) for the clamped secret a, or false when the peer key
// is unusable for a key agreement.
bool SharedPoint(uint8_t out[32], const std::string& secret, const std::string& peer) {
  if (secret.size() < 32 || peer.size() < 32) return false;
  EdwardsPoint negP;
  if (!EdwardsDecodeNegated(negP, Bytes(peer))) return false;
  // A point of small order would give a result that anyone can predict.
  if (EdwardsHasSmallOrder(negP)) return false;

  // The clamped scalar is a multiple of the cofactor 8, so the product drops
  // any small-order component of the peer key and reveals nothing of the
  // secret's low bits. For keys in the prime-order group it equals the product
  // with the scalar reduced modulo L.
  uint8_t a[32];
  std::memcpy(a, secret.data(), 32);
  ClampScalar32(a);
  ScalarModL s;
  ScalarModLFromBytesUnreduced(s, a);
  EdwardsPoint product;
  EdwardsScalarMul(product, negP, s);
  EdwardsEncode(out, product);
  WipeMemory(a, sizeof a);
  WipeMemory(&s, sizeof s);
  WipeMemory(&product, sizeof product);

  // The neutral point encodes as 1 followed by zeros; reject it and the
  // all-zero encoding without branching on the bytes.
  uint8_t rest = 0, zeroAll = out[0];
  for (int i = 1; i < 32; ++i) rest |= out[i];
  zeroAll |= rest;
  const bool neutral = (rest == 0) & (out[0] == 1);
  return !neutral && zeroAll != 0;
}

}  // namespace

void ClampScalar32(uint8_t s[32]) {
  s[0] &= 0xf8;
  s[31] = static_cast<uint8_t>((s[31] & 0x7f) | 0x40);
}

std::string EnsurePrivateKey32(std::string key) {
  if (key.size() != 32) {
    WipeMemory(key.data(), key.size());
    return {};
  }
  ClampScalar32(reinterpret_cast<uint8_t*>(key.data()));
  return key;
}

std::string GenerateEd25519SecretScalar() {
  std::string key = curve::RandomByteString(32);
  ClampScalar32(reinterpret_cast<uint8_t*>(key.data()));
  return key;
}

std::string Ed25519PublicKey(const std::string& secret) {
  if (secret.size() < 32) return {};
  uint8_t a[32];
  std::memcpy(a, secret.data(), 32);
  ClampScalar32(a);
  ScalarModL s;
  ScalarModLExpand(s, a, 32);
  EdwardsPoint A;
  EdwardsBaseMul(A, s);
  std::string out(32, '\0');
  EdwardsEncode(reinterpret_cast<uint8_t*>(out.data()), A);
  WipeMemory(a, sizeof a);
  WipeMemory(&s, sizeof s);
  return out;
}

std::string BlindSecretScalar(const std::string& secret, const std::string& factor) {
  if (secret.size() < 32 || factor.size() < 32) return {};
  ScalarModL a, t;
  ScalarModLExpand(a, Bytes(secret), 32);
  ScalarModLExpand(t, Bytes(factor), 32);
  ScalarModLMul(a, a, t);
  std::string out = secret;
  ScalarModLContract(reinterpret_cast<uint8_t*>(out.data()), a);
  WipeMemory(&a, sizeof a);
  WipeMemory(&t, sizeof t);
  return out;
}

std::string BlindPublicKey(const std::string& publicKey, const std::string& factor) {
  if (publicKey.size() < 32 || factor.size() < 32) return {};
  uint8_t key[32], f[32];
  std::memcpy(key, publicKey.data(), 32);
  key[31] ^= 0x80;  // decoding negates, so flip the sign to get +A
  EdwardsPoint A;
  if (!EdwardsDecodeNegated(A, key)) return {};
  std::memcpy(f, factor.data(), 32);
  ClampScalar32(f);
  ScalarModL t;
  ScalarModLExpand(t, f, 32);
  EdwardsPoint blinded;
  EdwardsDoubleMul(blinded, A, t, ScalarModL{});
  std::string out(32, '\0');
  EdwardsEncode(reinterpret_cast<uint8_t*>(out.data()), blinded);
  return out;
}

std::string X25519ToEd25519PublicKey(const std::string& x25519PublicKey, uint8_t sign) {
  if (x25519PublicKey.size() < 32) return {};
  Field25519 u, num, den, y;
  Field25519Expand(u, Bytes(x25519PublicKey));
  Field25519SubReduce(num, u, kField25519One);
  Field25519AddReduce(den, u, kField25519One);
  Field25519Invert(den, den);
  Field25519Mul(y, num, den);
  std::string out(32, '\0');
  auto* o = reinterpret_cast<uint8_t*>(out.data());
  Field25519Contract(o, y);
  if (sign) o[31] |= 0x80;
  return out;
}

std::string Ed25519SharedSecret(const std::string& secret, const std::string& peerPublicKey) {
  uint8_t point[32];
  if (!SharedPoint(point, secret, peerPublicKey)) return {};
  std::string out = curve::Sha3_256Bytes(point, 32);
  WipeMemory(point, sizeof point);
  return out;
}

std::string Ed25519SharedSecretSha256(const std::string& secret, const std::string& peerPublicKey) {
  uint8_t point[32];
  if (!SharedPoint(point, secret, peerPublicKey)) return {};
  std::string out = curve::Sha256Bytes(point, 32);
  WipeMemory(point, sizeof point);
  return out;
}

std::string Ed25519SharedPoint(const std::string& secret, const std::string& peerPublicKey) {
  uint8_t point[32];
  if (!SharedPoint(point, secret, peerPublicKey)) return {};
  std::string out(reinterpret_cast<const char*>(point), 32);
  WipeMemory(point, sizeof point);
  return out;
}

std::string X25519PublicKeyFromEdwards(const std::string& secret) {
  if (secret.size() < 32) return {};
  uint8_t a[32];
  std::memcpy(a, secret.data(), 32);
  ClampScalar32(a);
  ScalarModL s;
  ScalarModLFromBytesUnreduced(s, a);
  EdwardsPoint P;
  EdwardsBaseMul(P, s);
  Field25519 num, den, u;
  Field25519AddReduce(num, P.Z, P.Y);
  Field25519SubReduce(den, P.Z, P.Y);
  Field25519Invert(den, den);
  Field25519Mul(u, num, den);
  std::string out(32, '\0');
  Field25519Contract(reinterpret_cast<uint8_t*>(out.data()), u);
  WipeMemory(a, sizeof a);
  WipeMemory(&s, sizeof s);
  return out;
}

}  // namespace bh
