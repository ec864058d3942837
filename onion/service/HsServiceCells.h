#pragma once
// What the service host writes and reads on its circuits and at the HSDirs:
// ESTABLISH_INTRO signed with the introduction point's auth key, the
// INTRODUCE2 that an introduction point forwards (checked and decrypted),
// RENDEZVOUS1, the descriptor (both layers, certificates, signature) and its
// revision counter and time window. Pure functions; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/PropertyMap.h"

namespace bh {

namespace hsrelay {
inline constexpr uint8_t kEstablishIntro = 32;
inline constexpr uint8_t kIntroduce2 = 35;
inline constexpr uint8_t kRendezvous1 = 36;
inline constexpr uint8_t kIntroEstablished = 38;
}  // namespace hsrelay

// The keys of one introduction point: an Ed25519 auth key and an X25519
// encryption key, both made fresh per point.
struct IntroPointKeys {
  std::string authSecret;
  std::string authPublic;
  std::string encSecret;
  std::string encPublic;
};
IntroPointKeys MakeIntroPointKeys();

// ESTABLISH_INTRO: auth key, no extensions, HANDSHAKE_AUTH = MAC(KH, ...),
// and the auth key's signature over "Tor establish-intro cell v1" | every
// byte up to and including the MAC.
std::string BuildEstablishIntro(const IntroPointKeys& keys, std::string_view circuitKeyKh);

// A checked, decrypted INTRODUCE2.
struct Introduction {
  std::string clientKey;       // X
  std::string cookie;          // rendezvous cookie, 20 bytes
  PropertyMap rendezvousRelay; // link specifiers and `pubkey`
};
// Nothing when the auth key is not this point's, the MAC fails for every
// subcredential given, or the plaintext is malformed.
std::optional<Introduction> ReadIntroduce2(std::string_view body, const IntroPointKeys& keys,
                                           const std::vector<std::string>& subcredentials);

// The port a client's BEGIN on a rendezvous circuit asks for: its target
// is ":" and the port (tor's clients leave the address out), or exactly
// `ownAddress` (the service's lower-case "<label>.onion"), ":" and the port.
// The port text runs to the first NUL and is decimal digits only. 0 when
// the address is another or the port is missing, 0, malformed or too large.
uint32_t BeginTargetPort(std::string_view body, std::string_view ownAddress);

// RENDEZVOUS1: cookie | Y | AUTH.
std::string BuildRendezvous1(std::string_view cookie, std::string_view handshakeInfo);

// The order-preserving revision counter: the sum over n 16-bit words of the
// AES-256-CTR keystream of `key` of each word plus one; 0 for n = 0 and all
// ones beyond 262,143.
uint64_t RevisionCounter(std::string_view key, uint64_t n);

// When a period's descriptor may be built, and its counter input. A period
// starts `offsetSeconds` after its multiple of the length (twelve voting
// intervals, as the directories count); its descriptor is built from one
// period before its start (the "next" descriptor) until three period
// lengths after. Nothing outside that window.
std::optional<uint64_t> DescriptorCounterInput(uint64_t period, uint64_t lengthMinutes, uint64_t offsetSeconds,
                                               uint64_t now);

// One introduction point as the descriptor lists it.
struct DescriptorIntroPoint {
  PropertyMap relay;  // `link_spec` or its parts, and `pubkey`
  std::string authPublic;
  std::string encPublic;
};

// The whole signed descriptor text. `now` is Unix time (certificate
// expiry); `randomness` replaces the drawn salts, signing key and fake
// client entries for known-answer use (empty: drawn).
std::string BuildHsDescriptor(std::string_view identityKey, std::string_view blindedPublic,
                              std::string_view blindedSecret, uint64_t revision,
                              const std::vector<DescriptorIntroPoint>& points, uint64_t now);

}  // namespace bh
