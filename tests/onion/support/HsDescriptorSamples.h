#pragma once
// Onion-service descriptors made for tests, from fresh keys, with knobs for
// the faults the decoder must catch.
#include <cstdint>
#include <string>
#include <vector>

#include "base/text/BaseEncoding.h"
#include "crypto/curve25519/Ed25519.h"
#include "crypto/curve25519/Ed25519Keys.h"
#include "crypto/curve25519/X25519.h"
#include "onion/client/HsDescriptorFormat.h"
#include "onion/client/HsNtor.h"

namespace bh::test {

struct SampleIntroPoint {
  std::string linkSpec;  // the decoded block
  std::string onionKey = std::string(32, '\x31');
  std::string authKey;   // the certified auth key
  std::string encKey;    // X25519 public key
  bool encCert = true;
  uint8_t encCertSign = 0;
};

struct SampleDescriptor {
  std::string identitySecret = EnsurePrivateKey32(std::string(32, '\x41'));
  std::string identityKey = Ed25519PublicKey(identitySecret);
  std::string blindedSecret = EnsurePrivateKey32(std::string(32, '\x42'));
  std::string blindedKey = Ed25519PublicKey(blindedSecret);
  std::string signingSecret = EnsurePrivateKey32(std::string(32, '\x43'));
  std::string signingKey = Ed25519PublicKey(signingSecret);
  uint64_t revision = 42;
  std::string firstLine = "hs-descriptor 3";
  std::string signatureSuffix;  // appended to the signature word
  // XORed into the last MAC byte of the outer (superencrypted) and inner
  // (encrypted) layers; the signature is made afterwards, so only the MAC
  // check can notice.
  char outerMacFlip = 0;
  char innerMacFlip = 0;
  std::vector<SampleIntroPoint> points;

  static SampleIntroPoint Point(uint8_t n) {
    SampleIntroPoint point;
    point.linkSpec = std::string("\x02\x00\x06\x7f\x00\x00\x01\x1f", 8) + std::string(1, char(n)) +
                     std::string("\x02\x14", 2) + std::string(20, char(n));
    point.authKey = Ed25519PublicKey(EnsurePrivateKey32(std::string(32, char(0x50 + n))));
    point.encKey = X25519PublicKey(EnsurePrivateKey32(std::string(32, char(0x60 + n))));
    return point;
  }

  std::string Cert(uint8_t type, const std::string& key) const {
    return HsBase64Block(MakeHsCert(type, key, signingSecret, signingKey, 500000), hsdesc::kCertBegin,
                         hsdesc::kCertEnd);
  }

  std::string SecondLayer() const {
    std::string text = "create2-formats 2\n";
    for (const SampleIntroPoint& p : points) {
      text += "introduction-point " + Base64Encode(p.linkSpec) + "\n";
      text += "onion-key ntor " + Base64Encode(p.onionKey) + "\n";
      text += "auth-key\n" + Cert(hsdesc::kCertIntroAuthKey, p.authKey);
      text += "enc-key ntor " + Base64Encode(p.encKey) + "\n";
      if (p.encCert) text += "enc-key-cert\n" + Cert(hsdesc::kCertIntroEncKey, X25519ToEd25519PublicKey(p.encKey, p.encCertSign));
    }
    return text;
  }

  std::string FirstLayer(const std::string& second) const {
    const std::string sub = SubcredentialOf(identityKey, blindedKey);
    std::string text = "desc-auth-type x25519\ndesc-auth-ephemeral-key " + Base64Encode(std::string(32, 'e')) + "\n";
    for (int i = 0; i < 16; ++i) text += "auth-client AAAAAAAAAAA= AAAAAAAAAAAAAAAAAAAAAA== AAAAAAAAAAAAAAAAAAAAAA==\n";
    std::string layer =
        EncryptHsLayer(second, blindedKey, sub, revision, hsdesc::kEncryptedConstant, std::string(16, 's'));
    layer.back() = static_cast<char>(layer.back() ^ innerMacFlip);
    text += "encrypted\n" + HsBase64Block(layer, hsdesc::kMessageBegin, hsdesc::kMessageEnd);
    return text;
  }

  std::string Text() const {
    const std::string sub = SubcredentialOf(identityKey, blindedKey);
    std::string layer = EncryptHsLayer(FirstLayer(SecondLayer()), blindedKey, sub, revision,
                                       hsdesc::kSuperencryptedConstant, std::string(16, 'S'));
    layer.back() = static_cast<char>(layer.back() ^ outerMacFlip);
    std::string text = firstLine + "\ndescriptor-lifetime 180\ndescriptor-signing-key-cert\n" +
                       HsBase64Block(MakeHsCert(hsdesc::kCertSigningKey, signingKey, blindedSecret, blindedKey, 500000),
                                     hsdesc::kCertBegin, hsdesc::kCertEnd) +
                       "revision-counter " + std::to_string(revision) + "\nsuperencrypted\n" +
                       HsBase64Block(layer, hsdesc::kMessageBegin, hsdesc::kMessageEnd);
    std::string signature = Base64Encode(Ed25519Sign(signingSecret, signingKey, hsdesc::kSignaturePrefix + text));
    while (!signature.empty() && signature.back() == '=') signature.pop_back();
    return text + "signature " + signature + signatureSuffix + "\n";
  }
};

}  // namespace bh::test
