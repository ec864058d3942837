#pragma once
// Helpers shared by the curve tests: hex, little-endian big numbers through
// OpenSSL's BIGNUM, and a reproducible generator for test inputs.
#include <openssl/bn.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/HexEncode.h"
#include "crypto/OpenSslPtr.h"

namespace bh::test {

using Bytes = std::vector<uint8_t>;

inline Bytes FromHex(std::string_view hex) {
  const std::string bytes = HexDecode(hex);
  return Bytes(bytes.begin(), bytes.end());
}
inline std::string Hex(const uint8_t* p, size_t n) {
  return HexEncodeLower(std::string_view(reinterpret_cast<const char*>(p), n));
}
inline std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

using Bn = crypto_internal::OpenSslPtr<BIGNUM, &BN_free>;

inline Bn BnFromLe(const uint8_t* p, size_t n) { return Bn(BN_lebin2bn(p, static_cast<int>(n), nullptr)); }
inline Bn BnFromDec(const char* dec) {
  BIGNUM* b = nullptr;
  BN_dec2bn(&b, dec);
  return Bn(b);
}
inline Bn BnWord(unsigned long w) {
  Bn b(BN_new());
  BN_set_word(b.get(), w);
  return b;
}
// 2^bits - sub
inline Bn BnPow2Minus(int bits, unsigned long sub) {
  Bn b(BN_new());
  BN_set_bit(b.get(), bits);
  BN_sub_word(b.get(), sub);
  return b;
}
inline Bytes BnToLe(const BIGNUM* b, size_t n) {
  Bytes out(n);
  BN_bn2lebinpad(b, out.data(), static_cast<int>(n));
  return out;
}

// (a op b) mod m helpers
inline Bn BnModMul(const BIGNUM* a, const BIGNUM* b, const BIGNUM* m) {
  Bn r(BN_new());
  BN_CTX* ctx = BN_CTX_new();
  BN_mod_mul(r.get(), a, b, m, ctx);
  BN_CTX_free(ctx);
  return r;
}
inline Bn BnMod(const BIGNUM* a, const BIGNUM* m) {
  Bn r(BN_new());
  BN_CTX* ctx = BN_CTX_new();
  BN_nnmod(r.get(), a, m, ctx);
  BN_CTX_free(ctx);
  return r;
}
inline Bn BnModExp(const BIGNUM* a, const BIGNUM* e, const BIGNUM* m) {
  Bn r(BN_new());
  BN_CTX* ctx = BN_CTX_new();
  BN_mod_exp(r.get(), a, e, m, ctx);
  BN_CTX_free(ctx);
  return r;
}

inline void Sha512(const uint8_t* data, size_t len, uint8_t out[64]) {
  EVP_Digest(data, len, out, nullptr, EVP_sha512(), nullptr);
}

// Reproducible inputs for tests (not for secrets).
class TestRandom {
 public:
  explicit TestRandom(uint64_t seed) : gen_(seed) {}
  Bytes Next(size_t n) {
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(gen_());
    return out;
  }

 private:
  std::mt19937_64 gen_;
};

}  // namespace bh::test
