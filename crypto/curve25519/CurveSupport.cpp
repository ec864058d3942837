#include "crypto/curve25519/CurveSupport.h"

#include "crypto/Digest.h"
#include "crypto/RandomBytes.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace bh::curve {

namespace {

// A digest that cannot be computed leaves nothing safe to continue with.
[[noreturn]] void DigestFailure() {
  std::fputs("digest failure\n", stderr);
  std::abort();
}

void DigestParts(const EVP_MD* md, uint8_t* out, const void* a, size_t alen, const void* b, size_t blen,
                 const void* c, size_t clen) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, a, alen) == 1 &&
            (!b || EVP_DigestUpdate(ctx, b, blen) == 1) && (!c || EVP_DigestUpdate(ctx, c, clen) == 1) &&
            EVP_DigestFinal_ex(ctx, out, nullptr) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) DigestFailure();
}

}  // namespace

void Sha512Parts(uint8_t out[64], const void* a, size_t alen, const void* b, size_t blen, const void* c,
                 size_t clen) {
  DigestParts(EVP_sha512(), out, a, alen, b, blen, c, clen);
}

std::string Sha256Bytes(const void* data, size_t len) {
  std::string out = Sha256(std::string_view(static_cast<const char*>(data), len));
  if (out.empty()) DigestFailure();
  return out;
}

std::string Sha3_256Bytes(const void* data, size_t len) {
  std::string out = Sha3_256(std::string_view(static_cast<const char*>(data), len));
  if (out.empty()) DigestFailure();
  return out;
}

bool FillRandom(void* out, size_t len) { return SystemRandomSource(out, len); }

std::string RandomByteString(size_t n) {
  std::string out(n, '\0');
  if (!FillRandom(out.data(), n)) {
    std::fputs("system random generator failure\n", stderr);
    std::abort();
  }
  return out;
}

}  // namespace bh::curve
