#include "crypto/Digest.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include "core/usage/AllocCategoryScope.h"
#include "crypto/OpenSslAlgorithms.h"
#include "crypto/OpenSslPtr.h"

namespace bh {
namespace {

using crypto_internal::MdCtxPtr;
using crypto_internal::Sha1Md;
using crypto_internal::Sha256Md;
using crypto_internal::Sha3_256Md;
using crypto_internal::Sha512Md;
using crypto_internal::Shake256Md;

std::string FixedDigest(const EVP_MD* md, size_t size, std::string_view data) {
  if (md == nullptr) return {};
  std::string out(size, '\0');
  unsigned int written = 0;
  if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()),
                 &written, md, nullptr) != 1 ||
      written != size) {
    ERR_clear_error();
    return {};
  }
  return out;
}

}  // namespace

std::string Sha1Digest(std::string_view data) { return FixedDigest(Sha1Md(), kSha1Size, data); }

std::string Sha256(std::string_view data) { return FixedDigest(Sha256Md(), kSha256Size, data); }

std::string Sha512(std::string_view data) { return FixedDigest(Sha512Md(), kSha512Size, data); }

std::string Sha3_256(std::string_view data) {
  // The general-purpose digest is charged to a usage category of its own.
  AllocCategoryScope scope(kSha3UsageCategory, kSha3UsageSubcategory);
  return FixedDigest(Sha3_256Md(), kSha3_256Size, data);
}

std::string Shake256(std::string_view data, size_t length) {
  if (length == 0) return {};
  const EVP_MD* md = Shake256Md();
  if (md == nullptr) return {};
  MdCtxPtr ctx(EVP_MD_CTX_new());
  std::string out(length, '\0');
  if (!ctx || EVP_DigestInit_ex2(ctx.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinalXOF(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), length) != 1) {
    ERR_clear_error();
    return {};
  }
  return out;
}

std::string ShortSha3Id(std::string_view data) {
  const std::string digest = Sha3_256(data);
  if (digest.size() != kSha3_256Size) return {};
  std::string id(kShortSha3IdSize, '\0');
  for (size_t i = 0; i < kShortSha3IdSize; ++i) {
    id[i] = static_cast<char>(digest[i] ^ digest[i + kShortSha3IdSize]);
  }
  return id;
}

}  // namespace bh
