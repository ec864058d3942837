#include "onion/service/HsServiceCells.h"

#include <utility>

#include "base/misc/Random.h"
#include "base/text/BaseEncoding.h"
#include "crypto/AesCtr.h"
#include "crypto/ConstantTime.h"
#include "crypto/Digest.h"
#include "crypto/RandomBytes.h"
#include "crypto/curve25519/Ed25519.h"
#include "crypto/curve25519/Ed25519Keys.h"
#include "crypto/curve25519/X25519.h"
#include "onion/client/HsDescriptorFormat.h"
#include "onion/client/HsNtor.h"
#include "onion/directory/DirectoryKeys.h"

namespace bh {

namespace {

constexpr char kScEstablishIntroPrefix[] = "Tor establish-intro cell v1";
constexpr size_t kScKeySize = 32;
constexpr size_t kScCookieSize = 20;
constexpr uint64_t kScMaxCounterWords = 262'143;

void ScPut16(std::string& out, size_t value) {
  out.push_back(static_cast<char>((value >> 8) & 0xff));
  out.push_back(static_cast<char>(value & 0xff));
}

size_t ScGet16(std::string_view bytes, size_t at) {
  return (size_t{static_cast<uint8_t>(bytes[at])} << 8) | static_cast<uint8_t>(bytes[at + 1]);
}

std::string ScUnpadded(std::string_view bytes) {
  std::string text = Base64Encode(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

std::string ScPseudoRandom(size_t count) {
  std::string out(count, '\0');
  for (char& c : out) c = static_cast<char>(SharedRandomEngine()() & 0xff);
  return out;
}

std::string ScCertBlock(std::string_view cert) {
  return HsBase64Block(cert, hsdesc::kCertBegin, hsdesc::kCertEnd);
}

}  // namespace

IntroPointKeys MakeIntroPointKeys() {
  IntroPointKeys keys;
  keys.authSecret = GenerateEd25519SecretScalar();
  keys.authPublic = Ed25519PublicKey(keys.authSecret);
  keys.encSecret = GenerateX25519PrivateKey();
  keys.encPublic = X25519PublicKey(keys.encSecret);
  return keys;
}

std::string BuildEstablishIntro(const IntroPointKeys& keys, std::string_view circuitKeyKh) {
  std::string body;
  body.push_back('\x02');
  ScPut16(body, kScKeySize);
  body += keys.authPublic;
  body.push_back('\0');
  body += HsMac(circuitKeyKh, body);
  // The signature covers everything up to the MAC; relays check it so
  // (SIG_LEN itself is outside it).
  const std::string signature =
      Ed25519Sign(keys.authSecret, keys.authPublic, std::string(kScEstablishIntroPrefix) + body);
  if (signature.size() != 64) return {};
  ScPut16(body, signature.size());
  return body + signature;
}

std::optional<Introduction> ReadIntroduce2(std::string_view body, const IntroPointKeys& keys,
                                           const std::vector<std::string>& subcredentials) {
  // LEGACY_KEY_ID, AUTH_KEY_TYPE, AUTH_KEY_LEN, AUTH_KEY, extensions.
  if (body.size() < 20 + 3) return std::nullopt;
  size_t at = 20;
  if (static_cast<uint8_t>(body[at]) != 2) return std::nullopt;
  const size_t keyLength = ScGet16(body, at + 1);
  at += 3;
  if (keyLength != kScKeySize || body.size() < at + keyLength + 1) return std::nullopt;
  if (body.substr(at, keyLength) != keys.authPublic) return std::nullopt;
  at += keyLength;
  size_t extensions = static_cast<uint8_t>(body[at++]);
  while (extensions-- > 0) {
    if (body.size() < at + 2) return std::nullopt;
    at += 2 + static_cast<uint8_t>(body[at + 1]);
  }
  if (body.size() < at + kScKeySize + hsdesc::kMacSize) return std::nullopt;
  const std::string_view clientKey = body.substr(at, kScKeySize);
  const std::string_view encrypted =
      body.substr(at + kScKeySize, body.size() - at - kScKeySize - hsdesc::kMacSize);
  const std::string_view mac = body.substr(body.size() - hsdesc::kMacSize);
  const std::string_view covered = body.substr(0, body.size() - hsdesc::kMacSize);
  for (const std::string& subcredential : subcredentials) {
    const HsIntroKeys introKeys =
        ServiceIntroKeys(clientKey, keys.authPublic, keys.encSecret, keys.encPublic, subcredential);
    if (introKeys.macKey.empty() || !ConstantTimeEqual(HsMac(introKeys.macKey, covered), mac)) continue;
    const std::string plain = Aes256CtrDecrypt(encrypted, introKeys.encKey, std::string(16, '\0'));
    // COOKIE, extensions, ONION_KEY_TYPE, ONION_KEY_LEN, ONION_KEY, link specifiers.
    if (plain.size() < kScCookieSize + 1) return std::nullopt;
    Introduction intro;
    intro.clientKey = std::string(clientKey);
    intro.cookie = plain.substr(0, kScCookieSize);
    size_t p = kScCookieSize;
    size_t n = static_cast<uint8_t>(plain[p++]);
    while (n-- > 0) {
      if (plain.size() < p + 2) return std::nullopt;
      p += 2 + static_cast<uint8_t>(plain[p + 1]);
    }
    if (plain.size() < p + 3 || plain[p] != 1) return std::nullopt;
    const size_t onionKeyLength = ScGet16(plain, p + 1);
    p += 3;
    if (onionKeyLength != kScKeySize || plain.size() < p + onionKeyLength + 1) return std::nullopt;
    intro.rendezvousRelay.SetById(dirkey::kPubKey, Value(plain.substr(p, onionKeyLength)));
    p += onionKeyLength;
    if (!ReadLinkSpecifiers(std::string_view(plain).substr(p), intro.rendezvousRelay)) return std::nullopt;
    return intro;
  }
  return std::nullopt;
}

std::string BuildRendezvous1(std::string_view cookie, std::string_view handshakeInfo) {
  return std::string(cookie) + std::string(handshakeInfo);
}

uint64_t RevisionCounter(std::string_view key, uint64_t n) {
  if (n == 0) return 0;
  if (n > kScMaxCounterWords) return ~uint64_t{0};
  const std::string stream = Aes256CtrEncrypt(std::string(n * 2, '\0'), key, std::string(16, '\0'));
  uint64_t sum = 0;
  for (size_t i = 0; i + 1 < stream.size(); i += 2)
    sum += (uint64_t{static_cast<uint8_t>(stream[i])} | (uint64_t{static_cast<uint8_t>(stream[i + 1])} << 8)) + 1;
  return sum;
}

std::optional<uint64_t> DescriptorCounterInput(uint64_t period, uint64_t lengthMinutes, uint64_t offsetSeconds,
                                               uint64_t now) {
  const uint64_t length = lengthMinutes * 60;
  const uint64_t start = period * length + offsetSeconds;
  if (start < length) return std::nullopt;
  const uint64_t earliest = start - length;
  if (now < earliest || now > start + 3 * length) return std::nullopt;
  return now - earliest + 1;
}

std::string BuildHsDescriptor(std::string_view identityKey, std::string_view blindedPublic,
                              std::string_view blindedSecret, uint64_t revision,
                              const std::vector<DescriptorIntroPoint>& points, uint64_t now) {
  const std::string signingSecret = GenerateEd25519SecretScalar();
  const std::string signingPublic = Ed25519PublicKey(signingSecret);
  const uint32_t expiry = static_cast<uint32_t>((now + hsdesc::kCertLifetimeSeconds) / 3600);
  // The layer inside: the introduction points.
  std::string inner = "create2-formats 2\n";
  for (const DescriptorIntroPoint& point : points) {
    const Value* onionKey = point.relay.FindById(dirkey::kPubKey);
    const std::string authCert =
        MakeHsCert(hsdesc::kCertIntroAuthKey, point.authPublic, signingSecret, signingPublic, expiry);
    const std::string encCert = MakeHsCert(hsdesc::kCertIntroEncKey, X25519ToEd25519PublicKey(point.encPublic, 0),
                                           signingSecret, signingPublic, expiry);
    if (onionKey == nullptr || authCert.empty() || encCert.empty()) continue;
    inner += "introduction-point " + Base64Encode(LinkSpecifiersOf(point.relay)) + "\n";
    inner += "onion-key ntor " + Base64Encode(onionKey->GetString()) + "\n";
    inner += "auth-key\n" + ScCertBlock(authCert);
    inner += "enc-key ntor " + Base64Encode(point.encPublic) + "\n";
    inner += "enc-key-cert\n" + ScCertBlock(encCert);
  }
  const std::string subcredential = SubcredentialOf(identityKey, blindedPublic);
  const std::string innerBlob = EncryptHsLayer(inner, blindedPublic, subcredential, revision,
                                               hsdesc::kEncryptedConstant, RandomBytes(hsdesc::kSaltSize));
  // The middle layer: no client authorisation, shown by fake entries.
  std::string middle = "desc-auth-type x25519\n";
  middle += "desc-auth-ephemeral-key " + Base64Encode(X25519PublicKey(GenerateX25519PrivateKey())) + "\n";
  for (int i = 0; i < 16; ++i)
    middle += "auth-client " + ScUnpadded(ScPseudoRandom(8)) + " " + ScUnpadded(ScPseudoRandom(16)) + " " +
              ScUnpadded(ScPseudoRandom(16)) + "\n";
  middle += "encrypted\n" + HsBase64Block(innerBlob, hsdesc::kMessageBegin, hsdesc::kMessageEnd);
  const std::string middleBlob = EncryptHsLayer(middle, blindedPublic, subcredential, revision,
                                                hsdesc::kSuperencryptedConstant, RandomBytes(hsdesc::kSaltSize));
  const std::string signingCert = MakeHsCert(hsdesc::kCertSigningKey, signingPublic,
                                             std::string(blindedSecret.substr(0, 32)), std::string(blindedPublic),
                                             expiry);
  if (innerBlob.empty() || middleBlob.empty() || signingCert.empty()) return {};
  std::string text = "hs-descriptor 3\ndescriptor-lifetime " + std::to_string(hsdesc::kLifetimeMinutes) + "\n";
  text += "descriptor-signing-key-cert\n" + ScCertBlock(signingCert);
  text += "revision-counter " + std::to_string(revision) + "\n";
  text += "superencrypted\n" + HsBase64Block(middleBlob, hsdesc::kMessageBegin, hsdesc::kMessageEnd);
  const std::string signature =
      Ed25519Sign(signingSecret, signingPublic, std::string(hsdesc::kSignaturePrefix) + text);
  if (signature.size() != 64) return {};
  return text + "signature " + ScUnpadded(signature) + "\n";
}

uint32_t BeginTargetPort(std::string_view body, std::string_view ownAddress) {
  if (!body.empty() && body[0] == ':') {
    body.remove_prefix(1);
  } else {
    if (body.size() <= ownAddress.size() || body.substr(0, ownAddress.size()) != ownAddress ||
        body[ownAddress.size()] != ':') {
      return 0;
    }
    body.remove_prefix(ownAddress.size() + 1);
  }
  const std::string_view text = body.substr(0, body.find('\0'));
  if (text.empty()) return 0;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return 0;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace bh
