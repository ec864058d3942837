#pragma once
// The client side of the ntor handshake ("ntor-curve25519-sha256-1"): the
// onion skin sent in CREATE2 or EXTEND2, the check of the relay's Y and
// AUTH, and the expansion of the shared secret into one hop's keys. One
// object per circuit; it holds at most one pending handshake. Secrets are
// wiped when the handshake ends or the object goes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bh {

// The 72 bytes of key material one hop uses (the last 4 of the 96 expanded
// bytes are not used).
struct HopKeyMaterial {
  std::string df;  // 20 bytes: seeds the forward running digest
  std::string db;  // 20 bytes: seeds the backward running digest
  std::string kf;  // 16 bytes: AES-128-CTR key toward the relay
  std::string kb;  // 16 bytes: AES-128-CTR key from the relay
  std::string kh;  // 20 bytes: circuit key material for onion services
  ~HopKeyMaterial();
};

// Splits the 96 expanded bytes 20/20/16/16/20.
HopKeyMaterial SplitHopKeys(std::string_view expanded);

class NtorHandshake {
 public:
  static constexpr size_t kExpandedKeySize = 96;

  NtorHandshake() = default;
  ~NtorHandshake() { Reset(); }
  NtorHandshake(const NtorHandshake&) = delete;
  NtorHandshake& operator=(const NtorHandshake&) = delete;

  // Starts a handshake with the relay of RSA identity digest `id` (20
  // bytes) and ntor onion key `b` (32 bytes): draws the ephemeral key and
  // answers the 88-byte onion skin (HTYPE 2, HLEN 84, ID | B | X). Any
  // handshake pending before is dropped.
  std::string Start(std::string_view id, std::string_view b);
  // The same with a given ephemeral secret, for known-answer tests.
  std::string StartWithSecret(std::string_view id, std::string_view b, std::string_view secret);

  // Checks the relay's answer. On success answers the hop's keys and ends
  // the handshake; on failure (no handshake pending, AUTH not 32 bytes or
  // wrong, a degenerate shared secret) answers nothing and the pending
  // handshake stays as it was.
  std::optional<HopKeyMaterial> Complete(std::string_view y, std::string_view auth);

  bool Pending() const { return !x_.empty(); }
  const std::string& Id() const { return id_; }
  const std::string& OnionKey() const { return b_; }
  const std::string& PublicKey() const { return publicX_; }

  void Reset();

 private:
  std::string id_;
  std::string b_;
  std::string x_;
  std::string publicX_;
};

// The relay's half of ntor, which the client never runs for itself. Tests
// use it to stand in for a relay: given the onion skin's values and the
// relay's keys b/B and ephemeral y, answers Y | AUTH (64 bytes) and sets
// `expanded` to the 96 key bytes. Empty on bad input.
std::string NtorServerReply(std::string_view id, std::string_view b, std::string_view bigB, std::string_view x,
                            std::string_view y, std::string* expanded);

}  // namespace bh
