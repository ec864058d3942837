#pragma once
// The onion encryption of one circuit: the key state of each completed hop
// in circuit order (first hop first) and the optional onion-service layer
// after the last hop. It seals outgoing relay cells for a destination layer
// and peels incoming ones layer by layer until one recognises the cell.
// Owned by one circuit; not thread-safe.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/AesCtr.h"
#include "crypto/DigestContext.h"
#include "onion/link/Cells.h"

namespace bh {

struct HopKeyMaterial;

// One completed hop: its identity and the running state of both directions.
// The ciphers run over every cell of the hop and are never reset.
struct HopState {
  std::string id;         // RSA identity digest of the relay
  std::string onionKey;   // its ntor onion key
  DigestContext forwardDigest;   // SHA-1, seeded with Df
  DigestContext backwardDigest;  // SHA-1, seeded with Db
  Aes128CtrContext forwardCipher;
  Aes128CtrContext backwardCipher;
};

// The onion-service layer: SHA3-256 running digests and AES-256-CTR.
struct VirtualHopState {
  DigestContext forwardDigest;
  DigestContext backwardDigest;
  Aes256CtrContext forwardCipher;
  Aes256CtrContext backwardCipher;
};

// Which layer a received cell came from.
inline constexpr size_t kVirtualHopIndex = static_cast<size_t>(-1);

struct ReceivedRelayCell {
  size_t hop = 0;  // index into the hop list, or kVirtualHopIndex
  uint8_t command = 0;
  uint16_t streamId = 0;
  std::string data;
  // For DATA cells: the recognising layer's running digest right after the
  // cell (its first 20 bytes), which an authenticated SENDME echoes.
  std::string digest;
};

// A sealed cell ready for the link.
struct SealedRelayCell {
  uint8_t cellCommand = cell::kRelay;  // RELAY_EARLY for EXTEND2
  std::string payload;                 // 509 bytes
};

class OnionLayers {
 public:
  OnionLayers() = default;
  OnionLayers(const OnionLayers&) = delete;
  OnionLayers& operator=(const OnionLayers&) = delete;

  // Appends a hop keyed from its handshake. False when the keys are not
  // usable (nothing is appended).
  bool AddHop(std::string_view id, std::string_view onionKey, const HopKeyMaterial& keys);
  // Installs the onion-service layer: df/db seed the SHA3-256 digests,
  // kf/kb are 32-byte AES-256 keys. False on bad keys or when one exists.
  bool AddVirtualHop(std::string_view df, std::string_view db, std::string_view kf, std::string_view kb);

  size_t HopCount() const { return hops_.size(); }
  bool HasVirtualHop() const { return virtual_ != nullptr; }
  const HopState& Hop(size_t index) const { return *hops_[index]; }

  // Builds, digests and encrypts one relay cell for the last layer (the
  // virtual hop when present). Nothing when there is no hop or the data is
  // longer than 498 bytes.
  std::optional<SealedRelayCell> Seal(uint8_t relayCommand, uint16_t streamId, std::string_view data);

  // Decrypts a RELAY payload layer by layer. Nothing when no layer
  // recognises it (or it is not 509 bytes); the ciphers of every layer it
  // passed have advanced either way.
  std::optional<ReceivedRelayCell> Open(std::string payload);

  // Drops every hop (the virtual hop stays, as it belongs to the circuit).
  void ClearHops() { hops_.clear(); }

 private:
  std::vector<std::unique_ptr<HopState>> hops_;
  std::unique_ptr<VirtualHopState> virtual_;
};

}  // namespace bh
