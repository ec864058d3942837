#pragma once
// A certificate chain and its RSA private key in DER form.
#include <string>
#include <utility>
#include <vector>

namespace bh {

struct CertificateAndKey {
  // X.509 certificates in DER, the server's own first, then the chain in order.
  std::vector<std::string> certificates;
  // The RSA private key as a PKCS #1 RSAPrivateKey in DER; empty for none.
  std::string privateKey;

  CertificateAndKey() = default;
  CertificateAndKey(std::vector<std::string> certs, std::string key)
      : certificates(std::move(certs)), privateKey(std::move(key)) {}
  CertificateAndKey(const CertificateAndKey&) = default;
  CertificateAndKey(CertificateAndKey&&) noexcept = default;
  CertificateAndKey& operator=(const CertificateAndKey&) = default;
  CertificateAndKey& operator=(CertificateAndKey&&) noexcept = default;
  // The key is a secret: wiped when dropped.
  ~CertificateAndKey();
};

}  // namespace bh
