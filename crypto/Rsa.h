#pragma once
// RSA keys and PKCS #1 v1.5 signatures over OpenSSL. The ACME client makes
// and stores its keys and signs its JWS requests (RS256); the onion directory
// checks the signatures of the consensus and of the authority certificates.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

// An RSA key as the rest of the system holds it: unsigned big-endian integers
// in shortest form (an absent or zero value is the empty string), in the
// order of PKCS #1 RSAPrivateKey without its version:
//   n, e, d, p, q, d mod (p-1), d mod (q-1), q^-1 mod p.
// Eight or more entries make a private key; the first two are the public key.
using RsaKeyParts = std::vector<std::string>;

inline constexpr size_t kRsaPrivateKeyParts = 8;
inline constexpr size_t kRsaPrivateKeyPemLimit = 65535;

// A new 2048-bit key with the public exponent 65537: eight entries. Empty
// when OpenSSL cannot make one.
RsaKeyParts RsaGenerateKey();

// The RS256 signature of `message`: PKCS #1 v1.5 with the SHA-256
// DigestInfo, as long as the modulus. Empty for fewer than eight parts or
// when OpenSSL refuses the key.
std::string RsaSignSha256(const RsaKeyParts& key, std::string_view message);

// The private key as an unencrypted PKCS #8 PEM text ("BEGIN PRIVATE KEY").
// Empty for fewer than eight parts, a key OpenSSL refuses, or a text longer
// than kRsaPrivateKeyPemLimit.
std::string RsaPrivateKeyPem(const RsaKeyParts& key);

// Whether `signature`, opened with the public key (DER PKCS #1
// RSAPublicKey) and PKCS #1 type 1 padding, holds exactly `expected`: the
// raw digest the caller computed, without a DigestInfo. Every failure is
// false.
bool RsaVerifyDigest(std::string_view publicKeyDer, std::string_view signature,
                     std::string_view expected);

}  // namespace bh
