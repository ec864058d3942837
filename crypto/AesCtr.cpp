#include "crypto/AesCtr.h"

#include <climits>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "crypto/OpenSslAlgorithms.h"

namespace bh {
namespace {

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

AesCtrContextBase::AesCtrContextBase(const evp_cipher_st* (*cipher)(), size_t keySize)
    : cipher_(cipher), keySize_(keySize) {}

bool AesCtrContextBase::Init(CipherDirection direction, std::string_view key,
                             std::string_view iv) {
  Free();
  direction_ = direction;
  const EVP_CIPHER* cipher = cipher_();
  if (cipher == nullptr || key.size() < keySize_ || iv.size() < kAesCtrIvSize) return false;
  ctx_ = EVP_CIPHER_CTX_new();
  if (ctx_ == nullptr) return false;
  const int ok = direction == CipherDirection::Encrypt
                     ? EVP_EncryptInit_ex2(ctx_, cipher, Bytes(key), Bytes(iv), nullptr)
                     : EVP_DecryptInit_ex2(ctx_, cipher, Bytes(key), Bytes(iv), nullptr);
  if (ok != 1) {
    ERR_clear_error();
    return false;
  }
  ready_ = true;
  return true;
}

std::string AesCtrContextBase::Update(std::string_view data, CipherDirection direction) {
  // A context started for one direction refuses the other: OpenSSL would
  // otherwise fail anyway, after touching the keystream position.
  if (!ready_ || direction != direction_ || data.empty() || data.size() > INT_MAX) return {};
  std::string out(data.size(), '\0');
  int written = 0;
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  const int size = static_cast<int>(data.size());
  const int ok = direction == CipherDirection::Encrypt
                     ? EVP_EncryptUpdate(ctx_, dst, &written, Bytes(data), size)
                     : EVP_DecryptUpdate(ctx_, dst, &written, Bytes(data), size);
  if (ok != 1 || written < 0) {
    ERR_clear_error();
    return {};
  }
  out.resize(static_cast<size_t>(written));
  return out;
}

std::string AesCtrContextBase::Encrypt(std::string_view data) {
  return Update(data, CipherDirection::Encrypt);
}

std::string AesCtrContextBase::Decrypt(std::string_view data) {
  return Update(data, CipherDirection::Decrypt);
}

void AesCtrContextBase::Free() {
  EVP_CIPHER_CTX_free(ctx_);
  ctx_ = nullptr;
  ready_ = false;
}

Aes128CtrContext::Aes128CtrContext() : AesCtrContextBase(&crypto_internal::Aes128CtrCipher, 16) {}

Aes256CtrContext::Aes256CtrContext() : AesCtrContextBase(&crypto_internal::Aes256CtrCipher, 32) {}

namespace {

std::string Aes256CtrOneShot(std::string_view data, std::string_view key, std::string_view iv,
                             CipherDirection direction) {
  Aes256CtrContext ctx;
  if (data.empty()) return {};
  if (!ctx.Init(direction, key, iv)) return {};
  return direction == CipherDirection::Encrypt ? ctx.Encrypt(data) : ctx.Decrypt(data);
}

}  // namespace

std::string Aes256CtrEncrypt(std::string_view data, std::string_view key, std::string_view iv) {
  return Aes256CtrOneShot(data, key, iv, CipherDirection::Encrypt);
}

std::string Aes256CtrDecrypt(std::string_view data, std::string_view key, std::string_view iv) {
  return Aes256CtrOneShot(data, key, iv, CipherDirection::Decrypt);
}

}  // namespace bh
