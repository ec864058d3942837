#pragma once
// X25519 key agreement (RFC 7748) on the Montgomery form of Curve25519.
// Byte strings are std::string; failures give an empty string.
#include <cstdint>
#include <string>

namespace bh {

// u-coordinate of the clamped scalar times the point u (bit 255 of u ignored).
// Constant time in the scalar. An all-zero output (a peer point of small order)
// is returned as it is; the string functions below refuse it.
void X25519ScalarMult(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32]);

// The implementations X25519ScalarMult chooses from: the portable one, and
// x86-64 assembly for CPUs with BMI2 and ADX, taken whenever the CPU has
// them. Named so that tests and the constant-time check can run each.
enum class X25519Implementation { kPortable, kMulxAdx };
bool X25519ImplementationAvailable(X25519Implementation impl);
// As X25519ScalarMult, with the given implementation, which must be available.
void X25519ScalarMultWith(X25519Implementation impl, uint8_t out[32], const uint8_t scalar[32],
                          const uint8_t u[32]);

// 32 fresh random bytes, clamped.
std::string GenerateX25519PrivateKey();
// The public key of a 32-byte private key; empty for any other length.
std::string X25519PublicKey(const std::string& privateKey);
// The shared secret; empty when either key is not 32 bytes or the result is
// all zero (RFC 7748 section 6.1: the peer sent a point of small order).
std::string X25519SharedSecret(const std::string& privateKey, const std::string& peerPublicKey);

}  // namespace bh
