// An onion-service descriptor as an HSDir returns it. The first byte picks
// what the rest is: the whole document, or the innermost plaintext (the
// introduction points) wrapped in a correctly signed and encrypted document,
// so that the fuzzer reaches the parts behind the signature and the MACs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text/BaseEncoding.h"
#include "crypto/curve25519/Ed25519.h"
#include "crypto/curve25519/Ed25519Keys.h"
#include "onion/client/HsDescriptorDecoder.h"
#include "onion/client/HsDescriptorFormat.h"
#include "onion/client/HsNtor.h"

namespace {

struct FuzzKeys {
  std::string identity = bh::Ed25519PublicKey(bh::EnsurePrivateKey32(std::string(32, '\x41')));
  std::string blindedSecret = bh::EnsurePrivateKey32(std::string(32, '\x42'));
  std::string blinded = bh::Ed25519PublicKey(blindedSecret);
  std::string signingSecret = bh::EnsurePrivateKey32(std::string(32, '\x43'));
  std::string signing = bh::Ed25519PublicKey(signingSecret);
};

std::string WrapSecondLayer(const FuzzKeys& k, std::string_view second) {
  using namespace bh;
  const std::string sub = SubcredentialOf(k.identity, k.blinded);
  const std::string first =
      "encrypted\n" + HsBase64Block(EncryptHsLayer(second, k.blinded, sub, 7, hsdesc::kEncryptedConstant,
                                                   std::string(16, 's')),
                                    hsdesc::kMessageBegin, hsdesc::kMessageEnd);
  std::string text = "hs-descriptor 3\ndescriptor-signing-key-cert\n" +
                     HsBase64Block(MakeHsCert(hsdesc::kCertSigningKey, k.signing, k.blindedSecret, k.blinded, 1),
                                   hsdesc::kCertBegin, hsdesc::kCertEnd) +
                     "revision-counter 7\nsuperencrypted\n" +
                     HsBase64Block(EncryptHsLayer(first, k.blinded, sub, 7, hsdesc::kSuperencryptedConstant,
                                                  std::string(16, 'S')),
                                   hsdesc::kMessageBegin, hsdesc::kMessageEnd);
  std::string signature = Base64Encode(Ed25519Sign(k.signingSecret, k.signing, hsdesc::kSignaturePrefix + text,
                                                   bh::NonceMode::Deterministic));
  while (!signature.empty() && signature.back() == '=') signature.pop_back();
  return text + "signature " + signature + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzKeys keys;
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string text = data[0] % 2 == 0 ? std::string(rest) : WrapSecondLayer(keys, rest);
  const bh::HsDescriptorResult result = bh::DecodeHsDescriptor(keys.identity, keys.blinded, text);
  if (!result.ok && !result.records.empty()) __builtin_trap();
  for (const bh::PropertyMap& record : result.records) {
    if (record.FindById(BH_ID("enc_cert_ok")) != nullptr) __builtin_trap();
    if (record.FindById(BH_ID("authkey")) == nullptr) __builtin_trap();
  }
  return 0;
}
