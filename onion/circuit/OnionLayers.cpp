#include "onion/circuit/OnionLayers.h"

#include <cstring>

#include "crypto/ConstantTime.h"
#include "onion/circuit/NtorHandshake.h"

namespace bh {

namespace {

const std::string kZeroCounter(kAesCtrIvSize, '\0');

// Writes the first 4 bytes of the digest of everything so far (the cell
// included) into the Digest field.
bool StampDigest(DigestContext& digest, std::string& payload) {
  if (!digest.Update(payload)) return false;
  const std::string value = digest.CurrentDigest();
  if (value.size() < 4) return false;
  payload.replace(kRelayDigestOffset, 4, value, 0, 4);
  return true;
}

// A layer recognises a cell when Recognized is zero and the digest of the
// cell with a zeroed Digest field continues the layer's running digest;
// only then does the running digest take the cell.
bool Recognise(DigestContext& digest, const std::string& payload) {
  if (payload[1] != 0 || payload[2] != 0) return false;
  std::string zeroed = payload;
  std::memset(zeroed.data() + kRelayDigestOffset, 0, 4);
  DigestContext trial;
  if (!trial.CopyFrom(digest) || !trial.Update(zeroed)) return false;
  const std::string value = trial.CurrentDigest();
  if (value.size() < 4 || !ConstantTimeEqual(std::string_view(value).substr(0, 4),
                                              std::string_view(payload).substr(kRelayDigestOffset, 4)))
    return false;
  return digest.Update(zeroed);
}

ReceivedRelayCell Deliver(size_t hop, const std::string& payload, const DigestContext& digest) {
  const std::optional<RelayCellView> view = ParseRelayPayload(payload);
  ReceivedRelayCell cell;
  cell.hop = hop;
  cell.command = view->command;
  cell.streamId = view->streamId;
  cell.data.assign(view->data);
  if (cell.command == relay::kData) cell.digest = digest.CurrentDigest().substr(0, 20);
  return cell;
}

}  // namespace

bool OnionLayers::AddHop(std::string_view id, std::string_view onionKey, const HopKeyMaterial& keys) {
  auto hop = std::make_unique<HopState>();
  hop->id.assign(id);
  hop->onionKey.assign(onionKey);
  if (!hop->forwardDigest.InitSha1() || !hop->backwardDigest.InitSha1() || !hop->forwardDigest.Update(keys.df) ||
      !hop->backwardDigest.Update(keys.db) ||
      !hop->forwardCipher.Init(CipherDirection::Encrypt, keys.kf, kZeroCounter) ||
      !hop->backwardCipher.Init(CipherDirection::Decrypt, keys.kb, kZeroCounter))
    return false;
  hops_.push_back(std::move(hop));
  return true;
}

bool OnionLayers::AddVirtualHop(std::string_view df, std::string_view db, std::string_view kf, std::string_view kb) {
  if (virtual_) return false;
  auto hop = std::make_unique<VirtualHopState>();
  if (!hop->forwardDigest.InitSha3_256() || !hop->backwardDigest.InitSha3_256() ||
      !hop->forwardDigest.Update(df) || !hop->backwardDigest.Update(db) ||
      !hop->forwardCipher.Init(CipherDirection::Encrypt, kf, kZeroCounter) ||
      !hop->backwardCipher.Init(CipherDirection::Decrypt, kb, kZeroCounter))
    return false;
  virtual_ = std::move(hop);
  return true;
}

std::optional<SealedRelayCell> OnionLayers::Seal(uint8_t relayCommand, uint16_t streamId, std::string_view data) {
  if (data.size() > kRelayDataMax || hops_.empty()) return std::nullopt;
  SealedRelayCell sealed;
  sealed.payload = BuildRelayPayload(relayCommand, streamId, data);
  if (virtual_) {
    if (!StampDigest(virtual_->forwardDigest, sealed.payload)) return std::nullopt;
    sealed.payload = virtual_->forwardCipher.Encrypt(sealed.payload);
  } else if (!StampDigest(hops_.back()->forwardDigest, sealed.payload)) {
    return std::nullopt;
  }
  // The layer of the hop nearest the client goes on last.
  for (size_t i = hops_.size(); i-- > 0;) {
    sealed.payload = hops_[i]->forwardCipher.Encrypt(sealed.payload);
    if (sealed.payload.size() != kCellPayloadSize) return std::nullopt;
  }
  sealed.cellCommand = relayCommand == relay::kExtend2 ? cell::kRelayEarly : cell::kRelay;
  return sealed;
}

std::optional<ReceivedRelayCell> OnionLayers::Open(std::string payload) {
  if (payload.size() != kCellPayloadSize) return std::nullopt;
  for (size_t i = 0; i < hops_.size(); ++i) {
    payload = hops_[i]->backwardCipher.Decrypt(payload);
    if (payload.size() != kCellPayloadSize) return std::nullopt;
    if (Recognise(hops_[i]->backwardDigest, payload)) return Deliver(i, payload, hops_[i]->backwardDigest);
  }
  if (virtual_) {
    payload = virtual_->backwardCipher.Decrypt(payload);
    if (payload.size() == kCellPayloadSize && Recognise(virtual_->backwardDigest, payload))
      return Deliver(kVirtualHopIndex, payload, virtual_->backwardDigest);
  }
  return std::nullopt;
}

}  // namespace bh
