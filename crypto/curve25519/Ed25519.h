#pragma once
// Ed25519 signatures (RFC 8032 equations with SHA-512) over byte strings.
// Secret keys are 32-byte scalars (normally clamped), not RFC 8032 seeds; the
// 32-byte nonce prefix is given per signature. Byte strings are std::string.
//
// Failures are reported by an empty result or false, never by a made-up key or
// signature.
#include <cstddef>
#include <cstdint>
#include <string>

namespace bh {

enum class NonceMode { Random, Deterministic };

// Signs with the secret scalar a (not clamped here; reduced modulo L) and
// public key A; writes R || S.
void Ed25519SignRaw(const uint8_t* message, size_t length, const uint8_t prefix[32], const uint8_t secret[32],
                    const uint8_t publicKey[32], uint8_t signature[64]);
// 0 when the signature is valid, -1 otherwise. S must be below L (RFC 8032).
int Ed25519VerifyRaw(const uint8_t* message, size_t length, const uint8_t publicKey[32],
                     const uint8_t signature[64]);

// 64-byte signature, or empty when a key string is shorter than 32 bytes.
std::string Ed25519SignWithPrefix(const std::string& prefix, const std::string& secret, const std::string& publicKey,
                                  const std::string& message);
// 64-byte signature with a fresh random prefix, or one derived from the secret
// and the message; empty when the secret is not exactly 32 bytes or the public
// key is shorter than 32 bytes.
std::string Ed25519Sign(const std::string& secret, const std::string& publicKey, const std::string& message,
                        NonceMode mode = NonceMode::Random);
// False unless the signature has exactly 64 bytes, the key exactly 32, and the
// signature is valid.
bool Ed25519Verify(const std::string& publicKey, const std::string& signature, const std::string& message);

// RFC 8032 signing from a 32-byte seed (SHA-512 of the seed: clamped first half
// as the scalar, second half as the prefix) and the public key of a seed.
void Ed25519SignWithSeed(const uint8_t* message, size_t length, const uint8_t seed[32], uint8_t signature[64]);
void Ed25519PublicKeyFromSeed(const uint8_t seed[32], uint8_t publicKey[32]);

// The second layout: signature = S || R, r = SHA-512(k || message) with a
// 32-byte nonce key k, challenge SHA-512(R || message) without the public key.
void Ed25519AltSignRaw(const uint8_t* message, size_t length, const uint8_t nonceKey[32], const uint8_t secret[32],
                       uint8_t signature[64]);
int Ed25519AltVerifyRaw(const uint8_t* message, size_t length, const uint8_t publicKey[32],
                        const uint8_t signature[64]);
// Empty when the secret is not exactly 32 bytes.
std::string Ed25519AltSign(const std::string& secret, const std::string& message, NonceMode mode = NonceMode::Random);
bool Ed25519AltVerify(const std::string& publicKey, const std::string& signature, const std::string& message);

}  // namespace bh
