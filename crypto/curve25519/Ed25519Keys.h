#pragma once
// Ed25519 key operations on byte strings: secret scalars, public keys, key
// blinding, conversion of an X25519 public key to the Ed25519 key of the same
// point, and a key agreement on the Edwards curve.
//
// Key strings are read by their first 32 bytes. A string that is too short, a
// public key that does not decode, or a key agreement that would give a
// predictable result yields an empty string: no random stand-in is returned.
#include <cstdint>
#include <string>

namespace bh {

// Clears bits 0..2 and 255 and sets bit 254 of a 32-byte scalar.
void ClampScalar32(uint8_t s[32]);

// The 32-byte key clamped; empty when the key is not exactly 32 bytes.
std::string EnsurePrivateKey32(std::string key);
// 32 fresh random bytes, clamped.
std::string GenerateEd25519SecretScalar();
// The encoded public key of the clamped secret; empty for a short secret.
std::string Ed25519PublicKey(const std::string& secret);

// A copy of the secret whose first 32 bytes are secret * factor mod L (the
// factor is used as given, not clamped); empty when either is short.
std::string BlindSecretScalar(const std::string& secret, const std::string& factor);
// The encoding of t*A with t the clamped factor; empty when the key does not
// decode or a string is short.
std::string BlindPublicKey(const std::string& publicKey, const std::string& factor);

// y = (u - 1)/(u + 1) with the given sign bit; u = -1 gives y = 0.
std::string X25519ToEd25519PublicKey(const std::string& x25519PublicKey, uint8_t sign);

// SHA3-256 of the encoding of -(a*P), with a the clamped secret and P the peer
// key. Empty when the peer key does not decode, has small order (the neutral
// point among them), or the product is neutral.
std::string Ed25519SharedSecret(const std::string& secret, const std::string& peerPublicKey);
// The same agreement hashed with SHA-256.
std::string Ed25519SharedSecretSha256(const std::string& secret, const std::string& peerPublicKey);
// The same agreement's 32-byte point encoding, without a hash.
std::string Ed25519SharedPoint(const std::string& secret, const std::string& peerPublicKey);

// The X25519 public key of a 32-byte secret computed on the Edwards curve:
// u = (1 + y)/(1 - y) of the clamped scalar times B. Empty for a short secret.
std::string X25519PublicKeyFromEdwards(const std::string& secret);

}  // namespace bh
