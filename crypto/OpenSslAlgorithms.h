#pragma once
// Digests and ciphers fetched once per process from OpenSSL's default
// provider: an implicit fetch on every call costs a provider look-up each
// time. The objects live for the whole process. For .cpp files of crypto/.
struct evp_md_st;
struct evp_cipher_st;

namespace bh::crypto_internal {

const evp_md_st* Sha1Md();
const evp_md_st* Sha256Md();
const evp_md_st* Sha512Md();
const evp_md_st* Sha3_256Md();
const evp_md_st* Shake256Md();
const evp_cipher_st* Aes128CtrCipher();
const evp_cipher_st* Aes256CtrCipher();

}  // namespace bh::crypto_internal
