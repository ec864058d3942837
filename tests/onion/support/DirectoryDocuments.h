#pragma once
// Hand-made directory documents for the directory tests: authorities with
// real RSA keys (1024 bits, made once per process), their key
// certificates, and consensus texts signed by any chosen set of them.
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/BaseEncoding.h"
#include "base/text/HexEncode.h"
#include "crypto/Digest.h"

namespace bh::test {

struct RsaTestKey {
  std::shared_ptr<EVP_PKEY> key;
  std::string der;  // PKCS #1 RSAPublicKey

  static RsaTestKey Make() {
    RsaTestKey out;
    out.key.reset(EVP_RSA_gen(1024), EVP_PKEY_free);
    unsigned char* bytes = nullptr;
    const int n = i2d_PublicKey(out.key.get(), &bytes);
    out.der.assign(reinterpret_cast<char*>(bytes), static_cast<size_t>(n));
    OPENSSL_free(bytes);
    return out;
  }
  // PKCS #1 type 1 padding around the raw digest, without a DigestInfo.
  std::string SignDigest(std::string_view digest) const {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                      EVP_PKEY_CTX_free);
    EVP_PKEY_sign_init(ctx.get());
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
    size_t len = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(digest.data());
    EVP_PKEY_sign(ctx.get(), nullptr, &len, in, digest.size());
    std::string out(len, '\0');
    EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, in, digest.size());
    out.resize(len);
    return out;
  }
};

inline std::string PemBody(std::string_view bytes) {
  const std::string b64 = Base64Encode(bytes);
  std::string out;
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out;
}

inline std::string FormatUtc(uint64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

struct TestAuthority {
  RsaTestKey identity;
  RsaTestKey signing;
  std::string idhash() const { return Sha1Digest(identity.der); }

  // A complete certificate; `tamper` changes the text before the
  // certification is signed.
  std::string Certificate(uint64_t published, uint64_t expires, std::string_view extraHead = "") const {
    std::string text = "dir-key-certificate-version 3\n";
    text += extraHead;
    text += "fingerprint " + HexEncode(idhash()) + "\n";
    text += "dir-key-published " + FormatUtc(published) + "\n";
    text += "dir-key-expires " + FormatUtc(expires) + "\n";
    text += "dir-identity-key\n-----BEGIN RSA PUBLIC KEY-----\n" + PemBody(identity.der) +
            "-----END RSA PUBLIC KEY-----\n";
    text += "dir-signing-key\n-----BEGIN RSA PUBLIC KEY-----\n" + PemBody(signing.der) +
            "-----END RSA PUBLIC KEY-----\n";
    text += "dir-key-crosscert\n-----BEGIN ID SIGNATURE-----\n" + PemBody(signing.SignDigest(Sha1Digest(identity.der))) +
            "-----END ID SIGNATURE-----\n";
    text += "dir-key-certification\n";
    text += "-----BEGIN SIGNATURE-----\n" + PemBody(identity.SignDigest(Sha1Digest(text))) + "-----END SIGNATURE-----\n";
    return text;
  }
};

// Authorities made once per process: key generation is the slow part.
inline const std::vector<TestAuthority>& TestAuthorities() {
  static const std::vector<TestAuthority> authorities = [] {
    std::vector<TestAuthority> out;
    for (int i = 0; i < 5; ++i) out.push_back({RsaTestKey::Make(), RsaTestKey::Make()});
    return out;
  }();
  return authorities;
}

// Closes a consensus body with a footer and one signature per signer.
inline std::string SignConsensus(std::string body, const std::vector<const TestAuthority*>& signers) {
  body += "directory-footer\n";
  std::string signedPart = body + "directory-signature ";
  const std::string digest = Sha256(signedPart);
  std::string text = body;
  for (const TestAuthority* a : signers) {
    text += "directory-signature sha256 " + HexEncode(a->idhash()) + " " + HexEncode(Sha1Digest(a->signing.der)) +
            "\n-----BEGIN SIGNATURE-----\n" + PemBody(a->signing.SignDigest(digest)) + "-----END SIGNATURE-----\n";
  }
  return text;
}

}  // namespace bh::test
