#include "crypto/DigestContext.h"

#include <algorithm>
#include <utility>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "crypto/OpenSslAlgorithms.h"

namespace bh {

DigestContext::DigestContext(DigestContext&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr)), finished_(std::exchange(other.finished_, false)) {}

DigestContext& DigestContext::operator=(DigestContext&& other) noexcept {
  if (this != &other) {
    Free();
    ctx_ = std::exchange(other.ctx_, nullptr);
    finished_ = std::exchange(other.finished_, false);
  }
  return *this;
}

bool DigestContext::InitSha3_256() { return Init(crypto_internal::Sha3_256Md()); }

bool DigestContext::InitSha1() { return Init(crypto_internal::Sha1Md()); }

bool DigestContext::Init(const EVP_MD* md) {
  Free();
  if (md == nullptr) return false;
  ctx_ = EVP_MD_CTX_new();
  if (ctx_ == nullptr || EVP_DigestInit_ex2(ctx_, md, nullptr) != 1) {
    ERR_clear_error();
    Free();
    return false;
  }
  return true;
}

bool DigestContext::Update(const void* data, size_t length) {
  if (ctx_ == nullptr || finished_) return false;
  if (EVP_DigestUpdate(ctx_, data, length) != 1) {
    ERR_clear_error();
    return false;
  }
  return true;
}

bool DigestContext::CopyFrom(const DigestContext& other) {
  if (this == &other) return ctx_ != nullptr;
  Free();
  if (other.ctx_ == nullptr || other.finished_) return false;
  ctx_ = EVP_MD_CTX_new();
  if (ctx_ == nullptr || EVP_MD_CTX_copy_ex(ctx_, other.ctx_) != 1) {
    ERR_clear_error();
    Free();
    return false;
  }
  return true;
}

bool DigestContext::Final(std::span<uint8_t, 32> out) {
  if (ctx_ == nullptr || finished_ || EVP_MD_CTX_get_size(ctx_) != 32) return false;
  unsigned char digest[32];
  unsigned int written = 0;
  finished_ = true;
  if (EVP_DigestFinal_ex(ctx_, digest, &written) != 1 || written != 32) {
    ERR_clear_error();
    return false;
  }
  std::copy(digest, digest + 32, out.begin());
  return true;
}

std::string DigestContext::CurrentDigest() const {
  DigestContext copy;
  if (!copy.CopyFrom(*this)) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int written = 0;
  if (EVP_DigestFinal_ex(copy.ctx_, digest, &written) != 1) {
    ERR_clear_error();
    return {};
  }
  return std::string(reinterpret_cast<const char*>(digest), written);
}

void DigestContext::Free() {
  EVP_MD_CTX_free(ctx_);
  ctx_ = nullptr;
  finished_ = false;
}

}  // namespace bh
