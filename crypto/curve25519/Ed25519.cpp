#include "crypto/curve25519/Ed25519.h"

#include <cstring>

#include "crypto/SecureWipe.h"
#include "crypto/curve25519/CurveSupport.h"
#include "crypto/curve25519/Edwards25519.h"
#include "crypto/curve25519/ScalarModL.h"

namespace bh {

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// s*B - h*A compared with the encoded R in constant time.
int CheckEquation(const EdwardsPoint& negA, const ScalarModL& h, const uint8_t sBytes[32], const uint8_t r[32]) {
  ScalarModL s;
  ScalarModLExpand(s, sBytes, 32);
  EdwardsPoint check;
  EdwardsDoubleMul(check, negA, h, s);
  uint8_t enc[32];
  EdwardsEncode(enc, check);
  uint8_t diff = 0;
  for (int i = 0; i < 32; ++i) diff |= static_cast<uint8_t>(enc[i] ^ r[i]);
  return diff == 0 ? 0 : -1;
}

}  // namespace

void Ed25519SignRaw(const uint8_t* message, size_t length, const uint8_t prefix[32], const uint8_t secret[32],
                    const uint8_t publicKey[32], uint8_t signature[64]) {
  uint8_t hash[64];
  curve::Sha512Parts(hash, prefix, 32, message, length);
  ScalarModL r;
  ScalarModLExpand(r, hash, 64);
  EdwardsPoint R;
  EdwardsBaseMul(R, r);
  EdwardsEncode(signature, R);

  curve::Sha512Parts(hash, signature, 32, publicKey, 32, message, length);
  ScalarModL h, a, S;
  ScalarModLExpand(h, hash, 64);
  ScalarModLExpand(a, secret, 32);
  ScalarModLMul(S, h, a);
  ScalarModLAdd(S, S, r);
  ScalarModLContract(signature + 32, S);

  WipeMemory(hash, sizeof hash);
  WipeMemory(&r, sizeof r);
  WipeMemory(&a, sizeof a);
  WipeMemory(&S, sizeof S);
}

int Ed25519VerifyRaw(const uint8_t* message, size_t length, const uint8_t publicKey[32],
                     const uint8_t signature[64]) {
  // A non-canonical S would make signatures malleable (RFC 8032 5.1.7).
  if (!ScalarModLIsCanonical(signature + 32)) return -1;
  EdwardsPoint negA;
  if (!EdwardsDecodeNegated(negA, publicKey)) return -1;
  uint8_t hash[64];
  curve::Sha512Parts(hash, signature, 32, publicKey, 32, message, length);
  ScalarModL h;
  ScalarModLExpand(h, hash, 64);
  return CheckEquation(negA, h, signature + 32, signature);
}

std::string Ed25519SignWithPrefix(const std::string& prefix, const std::string& secret, const std::string& publicKey,
                                  const std::string& message) {
  if (prefix.size() < 32 || secret.size() < 32 || publicKey.size() < 32) return {};
  std::string sig(64, '\0');
  Ed25519SignRaw(Bytes(message), message.size(), Bytes(prefix), Bytes(secret), Bytes(publicKey),
                 reinterpret_cast<uint8_t*>(sig.data()));
  return sig;
}

std::string Ed25519Sign(const std::string& secret, const std::string& publicKey, const std::string& message,
                        NonceMode mode) {
  if (secret.size() != 32 || publicKey.size() < 32) return {};
  std::string prefix;
  if (mode == NonceMode::Deterministic) {
    std::string material = secret + curve::Sha3_256Bytes(message.data(), message.size());
    prefix = curve::Sha3_256Bytes(material.data(), material.size());
    WipeMemory(material.data(), material.size());
  } else {
    prefix = curve::RandomByteString(32);
  }
  std::string sig = Ed25519SignWithPrefix(prefix, secret, publicKey, message);
  WipeMemory(prefix.data(), prefix.size());
  return sig;
}

bool Ed25519Verify(const std::string& publicKey, const std::string& signature, const std::string& message) {
  if (signature.size() != 64 || publicKey.size() != 32) return false;
  return Ed25519VerifyRaw(Bytes(message), message.size(), Bytes(publicKey), Bytes(signature)) == 0;
}

void Ed25519SignWithSeed(const uint8_t* message, size_t length, const uint8_t seed[32], uint8_t signature[64]) {
  uint8_t expanded[64], publicKey[32];
  curve::Sha512Parts(expanded, seed, 32);
  expanded[0] &= 0xf8;
  expanded[31] = static_cast<uint8_t>((expanded[31] & 0x7f) | 0x40);
  ScalarModL a;
  ScalarModLExpand(a, expanded, 32);
  EdwardsPoint A;
  EdwardsBaseMul(A, a);
  EdwardsEncode(publicKey, A);
  Ed25519SignRaw(message, length, expanded + 32, expanded, publicKey, signature);
  WipeMemory(expanded, sizeof expanded);
  WipeMemory(&a, sizeof a);
}

void Ed25519PublicKeyFromSeed(const uint8_t seed[32], uint8_t publicKey[32]) {
  uint8_t expanded[64];
  curve::Sha512Parts(expanded, seed, 32);
  expanded[0] &= 0xf8;
  expanded[31] = static_cast<uint8_t>((expanded[31] & 0x7f) | 0x40);
  ScalarModL a;
  ScalarModLExpand(a, expanded, 32);
  EdwardsPoint A;
  EdwardsBaseMul(A, a);
  EdwardsEncode(publicKey, A);
  WipeMemory(expanded, sizeof expanded);
  WipeMemory(&a, sizeof a);
}

void Ed25519AltSignRaw(const uint8_t* message, size_t length, const uint8_t nonceKey[32], const uint8_t secret[32],
                       uint8_t signature[64]) {
  uint8_t hash[64];
  curve::Sha512Parts(hash, nonceKey, 32, message, length);
  ScalarModL r;
  ScalarModLExpand(r, hash, 64);
  EdwardsPoint R;
  EdwardsBaseMul(R, r);
  EdwardsEncode(signature + 32, R);

  curve::Sha512Parts(hash, signature + 32, 32, message, length);
  ScalarModL h, a, S;
  ScalarModLExpand(h, hash, 64);
  ScalarModLExpand(a, secret, 32);
  ScalarModLMul(S, h, a);
  ScalarModLAdd(S, S, r);
  ScalarModLContract(signature, S);

  WipeMemory(hash, sizeof hash);
  WipeMemory(&r, sizeof r);
  WipeMemory(&a, sizeof a);
  WipeMemory(&S, sizeof S);
}

int Ed25519AltVerifyRaw(const uint8_t* message, size_t length, const uint8_t publicKey[32],
                        const uint8_t signature[64]) {
  if (!ScalarModLIsCanonical(signature)) return -1;
  EdwardsPoint negA;
  if (!EdwardsDecodeNegated(negA, publicKey)) return -1;
  uint8_t hash[64];
  curve::Sha512Parts(hash, signature + 32, 32, message, length);
  ScalarModL h;
  ScalarModLExpand(h, hash, 64);
  return CheckEquation(negA, h, signature, signature + 32);
}

std::string Ed25519AltSign(const std::string& secret, const std::string& message, NonceMode mode) {
  if (secret.size() != 32) return {};
  std::string nonceKey = mode == NonceMode::Deterministic ? curve::Sha3_256Bytes(secret.data(), secret.size())
                                                          : curve::RandomByteString(32);
  std::string sig(64, '\0');
  Ed25519AltSignRaw(Bytes(message), message.size(), Bytes(nonceKey), Bytes(secret),
                    reinterpret_cast<uint8_t*>(sig.data()));
  WipeMemory(nonceKey.data(), nonceKey.size());
  return sig;
}

bool Ed25519AltVerify(const std::string& publicKey, const std::string& signature, const std::string& message) {
  if (signature.size() != 64 || publicKey.size() != 32) return false;
  return Ed25519AltVerifyRaw(Bytes(message), message.size(), Bytes(publicKey), Bytes(signature)) == 0;
}

}  // namespace bh
