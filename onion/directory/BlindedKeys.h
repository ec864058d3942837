#pragma once
// Per-period blinded keys of a version-3 onion service: the key-blinding
// scheme of the onion-service protocol with an empty secret. The blinded
// public key names the service's descriptors and their ring places; the
// blinded private key signs them. Any thread; pure functions.
#include <cstdint>
#include <string>

namespace bh {

// The clamped blinding factor h of a public key for a period.
std::string BlindingFactor(const std::string& publicKey, uint64_t period, uint64_t lengthMinutes);

// h*A; empty when the key does not decode.
std::string BlindPublicKey(const std::string& publicKey, uint64_t period, uint64_t lengthMinutes);

struct BlindedKeyPair {
  std::string publicKey;
  // The private key with its first 32 bytes replaced by a*h mod l.
  std::string privateKey;
};
BlindedKeyPair BlindKeyPair(const std::string& publicKey, const std::string& privateKey, uint64_t period,
                            uint64_t lengthMinutes);

}  // namespace bh
