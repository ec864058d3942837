#include "onion/client/HsDescriptorFormat.h"

#include "base/text/BaseEncoding.h"
#include "core/object/PropertyMap.h"
#include "crypto/AesCtr.h"
#include "crypto/ConstantTime.h"
#include "crypto/Digest.h"
#include "crypto/SecureWipe.h"
#include "crypto/curve25519/Ed25519.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/directory/TimePeriod.h"

namespace bh {

namespace {

constexpr uint8_t kFmtExtSignedWithKey = 4;
constexpr uint8_t kFmtExtAffectsValidation = 1;
constexpr size_t kFmtSigSize = 64;

uint16_t FmtReadBe16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>((uint8_t(bytes[at]) << 8) | uint8_t(bytes[at + 1]));
}

struct FmtLayerKeys {
  std::string key;
  std::string iv;
  std::string mac;
  ~FmtLayerKeys() {
    WipeString(key);
    WipeString(mac);
  }
};

FmtLayerKeys FmtDeriveLayerKeys(std::string_view blindedKey, std::string_view subcredential, uint64_t revision,
                              std::string_view salt, std::string_view constant) {
  std::string input(blindedKey);
  input.append(subcredential).append(BigEndian64(revision)).append(salt).append(constant);
  std::string keys = Shake256(input, 80);
  WipeString(input);
  FmtLayerKeys out;
  if (keys.size() == 80) {
    out.key = keys.substr(0, 32);
    out.iv = keys.substr(32, 16);
    out.mac = keys.substr(48, 32);
  }
  WipeString(keys);
  return out;
}

std::string FmtLayerMac(const std::string& macKey, std::string_view salt, std::string_view encrypted) {
  std::string input = BigEndian64(macKey.size());
  input.append(macKey).append(BigEndian64(salt.size())).append(salt).append(encrypted);
  return Sha3_256(input);
}

// Link specifier types and the lengths they must have.
struct FmtLinkSpecKind {
  uint8_t type;
  uint8_t length;
  uint32_t key;
};
constexpr FmtLinkSpecKind kFmtLinkSpecKinds[] = {
    {0, 6, dirkey::kLocation4},
    {2, 20, dirkey::kIdHash},
    {3, 32, dirkey::kEdPubKey},
    {1, 18, dirkey::kLocation6},
};

}  // namespace

HsCertKeys HsCert(std::string_view bytes, uint8_t expectedType) {
  if (bytes.size() < hsdesc::kMinCertSize || bytes.size() > hsdesc::kMaxCertSize) return {};
  if (bytes[0] != 1 || uint8_t(bytes[1]) != expectedType) return {};
  if (bytes[2] == 0 && bytes[3] == 0 && bytes[4] == 0 && bytes[5] == 0) return {};
  if (bytes[6] != 1) return {};
  const uint8_t extensions = uint8_t(bytes[39]);
  if (extensions == 0) return {};
  std::string signingKey;
  size_t at = 40;
  for (uint8_t i = 0; i < extensions; ++i) {
    if (bytes.size() - at < 4) return {};
    const uint16_t length = FmtReadBe16(bytes, at);
    const uint8_t type = uint8_t(bytes[at + 2]);
    const uint8_t flags = uint8_t(bytes[at + 3]);
    at += 4;
    if (length > bytes.size() - at) return {};
    if (type == kFmtExtSignedWithKey) {
      if (length != 32) return {};
      signingKey = std::string(bytes.substr(at, 32));
    } else if ((flags & kFmtExtAffectsValidation) != 0) {
      return {};
    }
    at += length;
  }
  if (bytes.size() - at != kFmtSigSize || signingKey.empty()) return {};
  if (!Ed25519Verify(signingKey, std::string(bytes.substr(at)), std::string(bytes.substr(0, at)))) return {};
  return {std::string(bytes.substr(7, 32)), std::move(signingKey)};
}

std::string MakeHsCert(uint8_t type, std::string_view certifiedKey, const std::string& signingSecret,
                       const std::string& signingPublic, uint32_t expirationHours) {
  std::string cert;
  cert.push_back(1);
  cert.push_back(static_cast<char>(type));
  for (int shift = 24; shift >= 0; shift -= 8) cert.push_back(static_cast<char>((expirationHours >> shift) & 0xff));
  cert.push_back(1);
  cert.append(certifiedKey);
  cert.push_back(1);
  cert.append({'\0', '\x20', static_cast<char>(kFmtExtSignedWithKey), '\0'});
  cert.append(signingPublic);
  const std::string signature = Ed25519Sign(signingSecret, signingPublic, cert);
  if (signature.empty()) return {};
  return cert + signature;
}

std::string EncryptHsLayer(std::string_view plaintext, std::string_view blindedKey, std::string_view subcredential,
                           uint64_t revision, std::string_view constant, std::string_view salt) {
  const FmtLayerKeys keys = FmtDeriveLayerKeys(blindedKey, subcredential, revision, salt, constant);
  if (keys.key.empty()) return {};
  const std::string encrypted = Aes256CtrEncrypt(plaintext, keys.key, keys.iv);
  std::string blob(salt);
  blob += encrypted;
  blob += FmtLayerMac(keys.mac, salt, encrypted);
  return blob;
}

std::optional<std::string> DecryptHsLayer(std::string_view blob, std::string_view blindedKey,
                                          std::string_view subcredential, uint64_t revision,
                                          std::string_view constant) {
  if (blob.size() < hsdesc::kSaltSize + hsdesc::kMacSize) return std::nullopt;
  const std::string_view salt = blob.substr(0, hsdesc::kSaltSize);
  const std::string_view encrypted = blob.substr(hsdesc::kSaltSize, blob.size() - hsdesc::kSaltSize - hsdesc::kMacSize);
  const FmtLayerKeys keys = FmtDeriveLayerKeys(blindedKey, subcredential, revision, salt, constant);
  if (keys.key.empty()) return std::nullopt;
  if (!ConstantTimeEqual(FmtLayerMac(keys.mac, salt, encrypted), blob.substr(blob.size() - hsdesc::kMacSize)))
    return std::nullopt;
  if (encrypted.empty()) return std::string();
  std::string plaintext = Aes256CtrDecrypt(encrypted, keys.key, keys.iv);
  if (plaintext.size() != encrypted.size()) return std::nullopt;
  return plaintext;
}

bool ReadLinkSpecifiers(std::string_view block, PropertyMap& record) {
  if (block.empty()) return false;
  size_t count = uint8_t(block[0]);
  size_t at = 1;
  while (count > 0 && block.size() - at >= 2) {
    --count;
    const uint8_t type = uint8_t(block[at]);
    const uint8_t length = uint8_t(block[at + 1]);
    at += 2;
    if (length > block.size() - at) return false;
    for (const FmtLinkSpecKind& kind : kFmtLinkSpecKinds) {
      if (kind.type != type) continue;
      if (kind.length != length) return false;
      record.SetById(kind.key, Value(std::string(block.substr(at, length))));
    }
    at += length;
  }
  return true;
}

std::string LinkSpecifiersOf(const PropertyMap& record) {
  const Value* given = record.FindById(BH_ID("link_spec"));
  if (given != nullptr && !given->GetString().empty()) return given->GetString();
  std::string block(1, '\0');
  for (const FmtLinkSpecKind& kind : kFmtLinkSpecKinds) {
    const Value* field = record.FindById(kind.key);
    if (field == nullptr || field->GetString().empty()) continue;
    ++block[0];
    block.push_back(static_cast<char>(kind.type));
    block.push_back(static_cast<char>(kind.length));
    block += field->GetString().substr(0, kind.length);
  }
  return block;
}

std::string HsBase64Block(std::string_view bytes, std::string_view begin, std::string_view end) {
  const std::string text = Base64Encode(bytes);
  std::string out(begin);
  out += "\n";
  for (size_t at = 0; at < text.size(); at += 64) out.append(text, at, 64).append("\n");
  out.append(end).append("\n");
  return out;
}

}  // namespace bh
