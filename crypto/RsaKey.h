#pragma once
// Conversions between RsaKeyParts and OpenSSL key objects, shared by the RSA
// and certificate code of crypto/. For .cpp files of crypto/ only.
#include "crypto/Rsa.h"

struct evp_pkey_st;

namespace bh::crypto_internal {

// A new OpenSSL key pair from all eight parts (with the CRT values), or null.
// The caller frees it with EVP_PKEY_free.
evp_pkey_st* RsaPrivateKeyFromParts(const RsaKeyParts& key);

// [n, e] of an RSA key; empty for any other kind of key or when either is
// missing.
RsaKeyParts RsaPublicParts(const evp_pkey_st* key);

}  // namespace bh::crypto_internal
