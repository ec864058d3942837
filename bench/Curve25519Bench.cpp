// Signing, verification, batch verification and X25519 of the system's own
// curve code next to OpenSSL's on the same machine.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/curve25519/Ed25519.h"
#include "crypto/curve25519/Ed25519Batch.h"
#include "crypto/curve25519/Ed25519Keys.h"
#include "crypto/curve25519/X25519.h"

namespace {

const std::string kMessage(64, 'm');

struct OpenSslKey {
  EVP_PKEY* key = nullptr;
  OpenSslKey(int type, const std::string& secret) {
    key = EVP_PKEY_new_raw_private_key(type, nullptr, reinterpret_cast<const unsigned char*>(secret.data()), 32);
  }
  ~OpenSslKey() { EVP_PKEY_free(key); }
};

void OurSign(benchmark::State& state) {
  const std::string secret = bh::GenerateEd25519SecretScalar();
  const std::string pub = bh::Ed25519PublicKey(secret);
  const std::string prefix(32, 'p');
  for (auto _ : state) benchmark::DoNotOptimize(bh::Ed25519SignWithPrefix(prefix, secret, pub, kMessage));
}
BENCHMARK(OurSign);

void OpenSslSign(benchmark::State& state) {
  OpenSslKey k(EVP_PKEY_ED25519, std::string(32, 's'));
  unsigned char sig[64];
  for (auto _ : state) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t len = sizeof sig;
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, k.key);
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(kMessage.data()), kMessage.size());
    EVP_MD_CTX_free(ctx);
    benchmark::DoNotOptimize(sig);
  }
}
BENCHMARK(OpenSslSign);

void OurVerify(benchmark::State& state) {
  const std::string secret = bh::GenerateEd25519SecretScalar();
  const std::string pub = bh::Ed25519PublicKey(secret);
  const std::string sig = bh::Ed25519Sign(secret, pub, kMessage);
  for (auto _ : state) benchmark::DoNotOptimize(bh::Ed25519Verify(pub, sig, kMessage));
}
BENCHMARK(OurVerify);

void OpenSslVerify(benchmark::State& state) {
  OpenSslKey k(EVP_PKEY_ED25519, std::string(32, 's'));
  unsigned char sig[64];
  size_t len = sizeof sig;
  EVP_MD_CTX* sctx = EVP_MD_CTX_new();
  EVP_DigestSignInit(sctx, nullptr, nullptr, nullptr, k.key);
  EVP_DigestSign(sctx, sig, &len, reinterpret_cast<const unsigned char*>(kMessage.data()), kMessage.size());
  EVP_MD_CTX_free(sctx);
  for (auto _ : state) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, k.key);
    int ok = EVP_DigestVerify(ctx, sig, len, reinterpret_cast<const unsigned char*>(kMessage.data()), kMessage.size());
    EVP_MD_CTX_free(ctx);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(OpenSslVerify);

// 64 signatures per iteration, under 64 different keys.
void OurVerifyBatch64(benchmark::State& state) {
  constexpr size_t n = 64;
  std::vector<std::string> keys, sigs, msgs;
  for (size_t i = 0; i < n; ++i) {
    const std::string secret = bh::GenerateEd25519SecretScalar();
    keys.push_back(bh::Ed25519PublicKey(secret));
    msgs.push_back(kMessage + std::to_string(i));
    sigs.push_back(bh::Ed25519Sign(secret, keys.back(), msgs.back()));
  }
  std::vector<const uint8_t*> m(n), k(n), s(n);
  std::vector<size_t> len(n);
  for (size_t i = 0; i < n; ++i) {
    m[i] = reinterpret_cast<const uint8_t*>(msgs[i].data());
    len[i] = msgs[i].size();
    k[i] = reinterpret_cast<const uint8_t*>(keys[i].data());
    s[i] = reinterpret_cast<const uint8_t*>(sigs[i].data());
  }
  int valid[n];
  for (auto _ : state) benchmark::DoNotOptimize(bh::Ed25519VerifyBatch(m.data(), len.data(), k.data(), s.data(), n, valid));
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(OurVerifyBatch64);

void OurX25519(benchmark::State& state) {
  const std::string a = bh::GenerateX25519PrivateKey();
  const std::string peer = bh::X25519PublicKey(bh::GenerateX25519PrivateKey());
  uint8_t out[32];
  for (auto _ : state) {
    bh::X25519ScalarMult(out, reinterpret_cast<const uint8_t*>(a.data()),
                         reinterpret_cast<const uint8_t*>(peer.data()));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(OurX25519);

// The portable implementation, which CPUs without BMI2 and ADX run.
void OurX25519Portable(benchmark::State& state) {
  const std::string a = bh::GenerateX25519PrivateKey();
  const std::string peer = bh::X25519PublicKey(bh::GenerateX25519PrivateKey());
  uint8_t out[32];
  for (auto _ : state) {
    bh::X25519ScalarMultWith(bh::X25519Implementation::kPortable, out, reinterpret_cast<const uint8_t*>(a.data()),
                             reinterpret_cast<const uint8_t*>(peer.data()));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(OurX25519Portable);

void OpenSslX25519(benchmark::State& state) {
  OpenSslKey own(EVP_PKEY_X25519, bh::GenerateX25519PrivateKey());
  const std::string peerPub = bh::X25519PublicKey(bh::GenerateX25519PrivateKey());
  EVP_PKEY* peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(peerPub.data()), 32);
  unsigned char out[32];
  for (auto _ : state) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(own.key, nullptr);
    size_t len = sizeof out;
    EVP_PKEY_derive_init(ctx);
    EVP_PKEY_derive_set_peer(ctx, peer);
    EVP_PKEY_derive(ctx, out, &len);
    EVP_PKEY_CTX_free(ctx);
    benchmark::DoNotOptimize(out);
  }
  EVP_PKEY_free(peer);
}
BENCHMARK(OpenSslX25519);

void OurEd25519SharedSecret(benchmark::State& state) {
  const std::string a = bh::GenerateEd25519SecretScalar();
  const std::string peer = bh::Ed25519PublicKey(bh::GenerateEd25519SecretScalar());
  for (auto _ : state) benchmark::DoNotOptimize(bh::Ed25519SharedSecret(a, peer));
}
BENCHMARK(OurEd25519SharedSecret);

}  // namespace
