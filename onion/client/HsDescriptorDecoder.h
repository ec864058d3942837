#pragma once
// Reads a version-3 onion-service descriptor as an HSDir returns it: checks
// the signing-key certificate against the blinded key, the signature, both
// layers' MACs, and every introduction point's certificates, and answers
// the introduction points (shuffled). Keeps no state; main thread in
// practice, any thread allowed.
#include <string>
#include <string_view>
#include <vector>

#include "core/object/PropertyMap.h"

namespace bh {

struct IProp;

struct HsDescriptorResult {
  bool ok = false;
  // One record per usable introduction point: `link_spec`, `location4`,
  // `location6`, `idhash`, `edpubkey`, `pubkey` (its ntor key),
  // `intro_pubkey` and `authkey`.
  std::vector<PropertyMap> records;
};

// `identityKey` is the service's key from its address, `blindedKey` the
// blinded key of the period the descriptor was fetched for.
HsDescriptorResult DecodeHsDescriptor(std::string_view identityKey, std::string_view blindedKey,
                                      std::string_view text);

// The same with the keys read from a connection's `pubkey` and
// `blind_pubkey`; a `blind_pubkey` that is not a string fails.
HsDescriptorResult HsDescriptorDecoder(IProp* connection, std::string_view text);

}  // namespace bh
