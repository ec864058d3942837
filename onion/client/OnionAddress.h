#pragma once
// Version-3 onion addresses: the 56-character base32 label of an Ed25519
// identity key with its two checksum bytes and the version byte 3. Every
// place that forms or reads an onion host name goes through these. Pure
// functions; any thread.
#include <string>
#include <string_view>

namespace bh {

inline constexpr size_t kOnionLabelLength = 56;
inline constexpr char kOnionSuffix[] = ".onion";

// The first two bytes of SHA3-256(".onion checksum" | key | 0x03).
std::string OnionChecksum(std::string_view publicKey);

// base32(key | checksum | 0x03), lower case, no padding. A key of another
// length is encoded as given.
std::string OnionLabelFromKey(std::string_view publicKey);

// The 32-byte key of a version-3 onion host name ("<label>.onion"), or an
// empty string when the name is not one. The suffix must be in lower case;
// the label may be in any case.
std::string ParseOnionHost(std::string_view hostName);

}  // namespace bh
