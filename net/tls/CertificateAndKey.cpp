#include "net/tls/CertificateAndKey.h"

#include <openssl/crypto.h>

namespace bh {

CertificateAndKey::~CertificateAndKey() {
  if (!privateKey.empty()) OPENSSL_cleanse(privateKey.data(), privateKey.size());
}

}  // namespace bh
