#pragma once
// The onion-service handshake "tor-hs-ntor-curve25519-sha3-256-1" in both
// roles, with the credential and subcredential that feed it and the MAC of
// the onion-service protocol. Every key is a 32-byte string; failures give
// empty strings. Pure functions; any thread. Ephemeral secrets are drawn
// here unless a known-answer test passes its own.
#include <optional>
#include <string>
#include <string_view>

namespace bh {

inline constexpr char kHsNtorProtoId[] = "tor-hs-ntor-curve25519-sha3-256-1";

// SHA3-256(len(key) as 8-byte big-endian | key | msg).
std::string HsMac(std::string_view key, std::string_view msg);

std::string Credential(std::string_view identityPublicKey);
std::string Subcredential(std::string_view credential, std::string_view blindedPublicKey);
// Subcredential(Credential(identity), blinded).
std::string SubcredentialOf(std::string_view identityPublicKey, std::string_view blindedPublicKey);

struct HsIntroKeys {
  std::string encKey;  // AES-256-CTR key of the encrypted part of INTRODUCE1/2
  std::string macKey;  // HsMac key over the whole body
};

// SHAKE-256(intro_secret_hs_input | t_hsenc | m_hsexpand | subcredential),
// split 32/32.
HsIntroKeys IntroKeys(std::string_view introSecretInput, std::string_view subcredential);

struct HsClientIntro {
  std::string x;  // ephemeral private key
  std::string bigX;
  HsIntroKeys keys;
};
// The client's INTRODUCE1 keys toward the introduction point with auth key
// `authKey` and encryption key `bigB`. `secret` replaces the drawn x when
// given. Empty keys when a key is malformed.
HsClientIntro ClientIntroKeys(std::string_view authKey, std::string_view bigB, std::string_view subcredential,
                              std::string_view secret = {});

// The service's view of the same keys, from the client's X.
HsIntroKeys ServiceIntroKeys(std::string_view bigX, std::string_view authKey, std::string_view b,
                             std::string_view bigB, std::string_view subcredential);

struct HsServiceReply {
  std::string bigY;
  std::string authInputMac;
  std::string ntorKeySeed;
  // Y | AUTH_INPUT_MAC: the HANDSHAKE_INFO of RENDEZVOUS1.
  std::string HandshakeInfo() const { return bigY + authInputMac; }
};
HsServiceReply ServiceHandshakeReply(std::string_view bigX, std::string_view authKey, std::string_view b,
                                     std::string_view bigB, std::string_view secret = {});

// What the client keeps from INTRODUCE1 until RENDEZVOUS2.
struct HsClientHandshake {
  std::string bigX;
  std::string x;
  std::string authKey;
  std::string bigB;
  bool Pending() const { return !bigX.empty(); }
};
// NTOR_KEY_SEED when `auth` is exactly the expected MAC; nothing otherwise.
std::optional<std::string> ClientHandshakeCheck(const HsClientHandshake& state, std::string_view bigY,
                                                std::string_view auth);

struct HsHopKeys {
  std::string df;
  std::string db;
  std::string kf;
  std::string kb;
};
// SHAKE-256(seed | m_hsexpand), 128 bytes, split into Df, Db, Kf, Kb.
HsHopKeys ExpandHopKeys(std::string_view ntorKeySeed);

}  // namespace bh
