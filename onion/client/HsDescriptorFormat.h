#pragma once
// The pieces of the version-3 onion-service descriptor that both its reader
// (the client's decoder) and its writer (the service host) use: keywords and
// constants, the Ed25519 certificates, the key derivation and encryption of
// the two layers, link specifiers and the base64 blocks. Pure functions;
// any thread. Failures give empty results.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bh {

class PropertyMap;

namespace hsdesc {
inline constexpr char kSignaturePrefix[] = "Tor onion service descriptor sig v3";
inline constexpr char kSuperencryptedConstant[] = "hsdir-superencrypted-data";
inline constexpr char kEncryptedConstant[] = "hsdir-encrypted-data";
inline constexpr char kCertBegin[] = "-----BEGIN ED25519 CERT-----";
inline constexpr char kCertEnd[] = "-----END ED25519 CERT-----";
inline constexpr char kMessageBegin[] = "-----BEGIN MESSAGE-----";
inline constexpr char kMessageEnd[] = "-----END MESSAGE-----";
inline constexpr uint32_t kLifetimeMinutes = 180;
inline constexpr uint8_t kCertSigningKey = 8;
inline constexpr uint8_t kCertIntroAuthKey = 9;
inline constexpr uint8_t kCertIntroEncKey = 11;
inline constexpr size_t kSaltSize = 16;
inline constexpr size_t kMacSize = 32;
inline constexpr size_t kMinCertSize = 104;
inline constexpr size_t kMaxCertSize = 2048;
inline constexpr uint32_t kCertLifetimeSeconds = 2'592'000;
}  // namespace hsdesc

struct HsCertKeys {
  std::string certifiedKey;
  std::string signingKey;
  bool Valid() const { return !certifiedKey.empty(); }
};

// Checks a decoded certificate of the expected type: layout, the
// signed-with-key extension and the signature by that key. Both keys empty
// on any failure. The expiration is not compared with the clock.
HsCertKeys HsCert(std::string_view bytes, uint8_t expectedType);

// A certificate of `type` for `certifiedKey`, signed by the Ed25519 key pair
// (secret scalar, public key), expiring at `expirationHours` (hours since
// 1970). Empty when signing fails.
std::string MakeHsCert(uint8_t type, std::string_view certifiedKey, const std::string& signingSecret,
                       const std::string& signingPublic, uint32_t expirationHours);

// Encrypts a layer: SALT | AES-256-CTR(plaintext) | MAC, keyed by SHAKE-256
// of blinded key | subcredential | revision counter | SALT | constant.
std::string EncryptHsLayer(std::string_view plaintext, std::string_view blindedKey, std::string_view subcredential,
                           uint64_t revision, std::string_view constant, std::string_view salt);
// The plaintext of a layer blob, or nothing when it is shorter than SALT and
// MAC or its MAC is wrong.
std::optional<std::string> DecryptHsLayer(std::string_view blob, std::string_view blindedKey,
                                          std::string_view subcredential, uint64_t revision,
                                          std::string_view constant);

// Reads a link-specifier block (NSPEC first) into the record's `location4`,
// `location6`, `idhash` and `edpubkey`; false on a malformed block.
bool ReadLinkSpecifiers(std::string_view block, PropertyMap& record);
// The block of a relay record: its `link_spec` when not empty, otherwise
// built from `location4`, `idhash`, `edpubkey` and `location6`, in that
// order, those present.
std::string LinkSpecifiersOf(const PropertyMap& record);

// A base64 block with padding, in lines of 64 characters each ended by
// "\n", between `begin` and `end` lines.
std::string HsBase64Block(std::string_view bytes, std::string_view begin, std::string_view end);

}  // namespace bh
