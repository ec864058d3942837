// Checks under valgrind's memcheck that secret-dependent curve code neither
// branches on nor indexes memory by secret bytes: the secrets are marked
// undefined, so any such use is reported as a use of uninitialised data.
//
//   valgrind --error-exitcode=1 build/bench/bench_Curve25519ConstantTime
//
// With --self-check it also runs a variable-time routine on a secret, which
// valgrind must then report.
//
// Outside valgrind the client requests do nothing and the program only runs
// the operations. Not part of the test suite: valgrind is slow and optional.
#include <cstdio>
#include <cstring>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define BH_SECRET(p, n) VALGRIND_MAKE_MEM_UNDEFINED(p, n)
#define BH_PUBLIC(p, n) VALGRIND_MAKE_MEM_DEFINED(p, n)
#define BH_UNDER_VALGRIND RUNNING_ON_VALGRIND
#else
#define BH_SECRET(p, n) ((void)(p), (void)(n))
#define BH_PUBLIC(p, n) ((void)(p), (void)(n))
#define BH_UNDER_VALGRIND 0
#endif

#include "crypto/curve25519/Ed25519.h"
#include "crypto/curve25519/Ed25519Keys.h"
#include "crypto/curve25519/Edwards25519.h"
#include "crypto/curve25519/ScalarModL.h"
#include "crypto/curve25519/X25519.h"

namespace {

void Section(const char* name) { std::fprintf(stderr, "== %s\n", name); }

}  // namespace

int main(int argc, char** argv) {
  // Public inputs made first (this also builds the base-point tables).
  uint8_t secret[32], prefix[32], xSecret[32], peerPoint[32], out[64];
  for (int i = 0; i < 32; ++i) {
    secret[i] = static_cast<uint8_t>(i * 7 + 1);
    prefix[i] = static_cast<uint8_t>(i * 13 + 5);
    xSecret[i] = static_cast<uint8_t>(255 - i);
  }
  bh::ClampScalar32(secret);
  const std::string pubString = bh::Ed25519PublicKey(std::string(reinterpret_cast<char*>(secret), 32));
  uint8_t pub[32];
  std::memcpy(pub, pubString.data(), 32);
  const std::string peerString = bh::Ed25519PublicKey(std::string(32, '\x42'));
  std::memcpy(peerPoint, peerString.data(), 32);
  const char message[] = "a public message";

  Section("Ed25519 public key: base multiplication of a secret scalar");
  BH_SECRET(secret, 32);
  {
    bh::ScalarModL s;
    bh::ScalarModLExpand(s, secret, 32);
    bh::EdwardsPoint p;
    bh::EdwardsBaseMul(p, s);
    bh::EdwardsEncode(out, p);
    BH_PUBLIC(out, 32);
  }

  Section("Ed25519 signing with a secret scalar and nonce prefix");
  BH_SECRET(secret, 32);
  BH_SECRET(prefix, 32);
  bh::Ed25519SignRaw(reinterpret_cast<const uint8_t*>(message), sizeof message - 1, prefix, secret, pub, out);
  BH_PUBLIC(out, 64);

  Section("Scalar arithmetic on secret values");
  {
    bh::ScalarModL a, b, r;
    bh::ScalarModLExpand(a, secret, 32);
    bh::ScalarModLExpand(b, prefix, 32);
    bh::ScalarModLMul(r, a, b);
    bh::ScalarModLAdd(r, r, a);
    int8_t digits[64];
    bh::ScalarModLRecodeRadix16(digits, r);
    bh::ScalarModLContract(out, r);
    BH_PUBLIC(out, 32);
  }

  Section("Edwards key agreement: variable-base multiplication by a secret scalar");
  {
    bh::EdwardsPoint peer;
    bh::EdwardsDecodeNegated(peer, peerPoint);
    bh::ScalarModL s;
    bh::ScalarModLFromBytesUnreduced(s, secret);
    bh::EdwardsPoint product;
    bh::EdwardsScalarMul(product, peer, s);
    bh::EdwardsEncode(out, product);
    BH_PUBLIC(out, 32);
  }

  // Each implementation by name: valgrind's emulated CPU does not report
  // ADX, so X25519ScalarMult alone would never reach the assembly under it,
  // though valgrind runs those instructions.
  for (auto impl : {bh::X25519Implementation::kPortable, bh::X25519Implementation::kMulxAdx}) {
    const bool mulx = impl == bh::X25519Implementation::kMulxAdx;
    Section(mulx ? "X25519 ladder with a secret scalar (mulx/adx assembly)"
                 : "X25519 ladder with a secret scalar (portable)");
    if (!bh::X25519ImplementationAvailable(impl) && !BH_UNDER_VALGRIND) {
      Section("skipped: this CPU has no BMI2 or ADX");
      continue;
    }
    BH_SECRET(xSecret, 32);
    uint8_t u[32] = {9};
    bh::X25519ScalarMultWith(impl, out, xSecret, u);
    BH_PUBLIC(out, 32);
    bh::X25519ScalarMultWith(impl, out, xSecret, peerPoint);
    BH_PUBLIC(out, 32);
  }

  if (argc > 1 && std::strcmp(argv[1], "--self-check") == 0) {
    // The variable-time double multiplication of verification must be
    // reported when fed a secret: proof that the check sees such uses.
    Section("self-check: variable-time multiplication by a secret (must report errors)");
    bh::ScalarModL s, zero{};
    bh::ScalarModLExpand(s, secret, 32);
    bh::EdwardsPoint r;
    bh::EdwardsDoubleMul(r, bh::EdwardsBasePoint(), s, zero);
    bh::EdwardsEncode(out, r);
    BH_PUBLIC(out, 32);
  }

  Section("done");
  return 0;
}
