#include "crypto/curve25519/CurveSupport.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace bh::curve {

namespace {

void DigestParts(const EVP_MD* md, uint8_t* out, const void* a, size_t alen, const void* b, size_t blen,
                 const void* c, size_t clen) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, a, alen) == 1 &&
            (!b || EVP_DigestUpdate(ctx, b, blen) == 1) && (!c || EVP_DigestUpdate(ctx, c, clen) == 1) &&
            EVP_DigestFinal_ex(ctx, out, nullptr) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) {
    // A digest that cannot be computed leaves nothing safe to continue with.
    std::fputs("digest failure\n", stderr);
    std::abort();
  }
}

}  // namespace

void Sha512Parts(uint8_t out[64], const void* a, size_t alen, const void* b, size_t blen, const void* c,
                 size_t clen) {
  DigestParts(EVP_sha512(), out, a, alen, b, blen, c, clen);
}

std::string Sha256Bytes(const void* data, size_t len) {
  std::string out(32, '\0');
  DigestParts(EVP_sha256(), reinterpret_cast<uint8_t*>(out.data()), data, len, nullptr, 0, nullptr, 0);
  return out;
}

std::string Sha3_256Bytes(const void* data, size_t len) {
  std::string out(32, '\0');
  DigestParts(EVP_sha3_256(), reinterpret_cast<uint8_t*>(out.data()), data, len, nullptr, 0, nullptr, 0);
  return out;
}

bool FillRandom(void* out, size_t len) {
  auto* p = static_cast<uint8_t*>(out);
  while (len > 0) {
    ssize_t got = getrandom(p, len, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    len -= static_cast<size_t>(got);
  }
  return true;
}

std::string RandomByteString(size_t n) {
  std::string out(n, '\0');
  if (!FillRandom(out.data(), n)) {
    std::fputs("system random generator failure\n", stderr);
    std::abort();
  }
  return out;
}

void WipeMemory(void* p, size_t len) { OPENSSL_cleanse(p, len); }

}  // namespace bh::curve
