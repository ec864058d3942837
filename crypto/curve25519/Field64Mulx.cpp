#include "crypto/curve25519/Field64Mulx.h"

#include <cstring>

#include "crypto/SecureWipe.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#define BH_FIELD64_MULX 1
#else
#define BH_FIELD64_MULX 0
#endif

namespace bh {

namespace {

using u128 = unsigned __int128;

uint64_t Load64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

void Field64Expand(Field64& out, const uint8_t in[32]) {
  for (int i = 0; i < 4; ++i) out.v[i] = Load64(in + 8 * i);
  out.v[3] &= ~(uint64_t{1} << 63);
}

void Field64Contract(uint8_t out[32], const Field64& a) {
  // Below 2^256 = 2p + 38. Folding bit 255 back as 19 leaves less than
  // 2^255 + 19, below 2p; then v >= p exactly when v + 19 reaches 2^255, and
  // v - p is that sum without bit 255. The choice is made by a mask.
  uint64_t v[4];
  const uint64_t top = a.v[3] >> 63;
  u128 acc = u128(a.v[0]) + 19 * top;
  v[0] = static_cast<uint64_t>(acc);
  acc = (acc >> 64) + a.v[1];
  v[1] = static_cast<uint64_t>(acc);
  acc = (acc >> 64) + a.v[2];
  v[2] = static_cast<uint64_t>(acc);
  acc = (acc >> 64) + (a.v[3] & ~(uint64_t{1} << 63));
  v[3] = static_cast<uint64_t>(acc);

  uint64_t w[4];
  acc = u128(v[0]) + 19;
  w[0] = static_cast<uint64_t>(acc);
  for (int i = 1; i < 4; ++i) {
    acc = (acc >> 64) + v[i];
    w[i] = static_cast<uint64_t>(acc);
  }
  const uint64_t geP = 0 - (w[3] >> 63);
  w[3] &= ~(uint64_t{1} << 63);
  for (int i = 0; i < 4; ++i) {
    const uint64_t r = (w[i] & geP) | (v[i] & ~geP);
    for (int b = 0; b < 8; ++b) out[8 * i + b] = static_cast<uint8_t>(r >> (8 * b));
  }
}

#if BH_FIELD64_MULX

bool Field64MulxSupported() {
  static const bool supported = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    constexpr unsigned kBmi2 = 1u << 8, kAdx = 1u << 19;
    return (b & kBmi2) && (b & kAdx);
  }();
  return supported;
}

namespace {

// Every operation works on elements at byte offsets within one block of
// memory, so the assembly needs a single base register and has the other
// thirteen free: all four limbs of both halves of a product stay in
// registers. The offsets are template arguments, printed into the code as
// constants.
//
// Limb i of the element at offset X is written "X+8*i(base)".
#define BH_L(x, i) "%c[" #x "]+" #i "*8(%[s])"

#define BH_CLOBBERS "rax", "rbx", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", "memory"

// The 512-bit value in r8..r15 folded to four limbs below 2^256 and stored
// at O: the high half times 38 is added to the low half with mulx and the two
// carry chains, the word that spills over is multiplied by 38 and added in,
// and a last carry out (which leaves the value below 2^11) adds 38 once more.
#define BH_REDUCE_512_TO(o)        \
  "movl $38, %%edx\n\t"            \
  "xorl %%ebx, %%ebx\n\t"          \
  "mulxq %%r12, %%rax, %%rcx\n\t"  \
  "adcxq %%rax, %%r8\n\t"          \
  "adoxq %%rcx, %%r9\n\t"          \
  "mulxq %%r13, %%rax, %%rcx\n\t"  \
  "adcxq %%rax, %%r9\n\t"          \
  "adoxq %%rcx, %%r10\n\t"         \
  "mulxq %%r14, %%rax, %%rcx\n\t"  \
  "adcxq %%rax, %%r10\n\t"         \
  "adoxq %%rcx, %%r11\n\t"         \
  "mulxq %%r15, %%rax, %%r12\n\t"  \
  "adcxq %%rax, %%r11\n\t"         \
  "adoxq %%rbx, %%r12\n\t"         \
  "adcxq %%rbx, %%r12\n\t"         \
  "imulq $38, %%r12, %%r12\n\t"    \
  "addq %%r12, %%r8\n\t"           \
  "adcq %%rbx, %%r9\n\t"           \
  "adcq %%rbx, %%r10\n\t"          \
  "adcq %%rbx, %%r11\n\t"          \
  "sbbq %%rax, %%rax\n\t"          \
  "andl $38, %%eax\n\t"            \
  "addq %%rax, %%r8\n\t"           \
  "movq %%r8, " BH_L(o, 0) "\n\t"  \
  "movq %%r9, " BH_L(o, 1) "\n\t"  \
  "movq %%r10, " BH_L(o, 2) "\n\t" \
  "movq %%r11, " BH_L(o, 3) "\n\t"

// One row of the schoolbook product: rdx = b[i] times a[0..3], the low
// halves added into r(i)..r(i+3) on the adcx chain and the high halves into
// r(i+1)..r(i+4) on the adox chain; r(i+4) starts as the top high half.
#define BH_MUL_ROW(bi, r0, r1, r2, r3, r4) \
  "movq " BH_L(b, bi) ", %%rdx\n\t"        \
  "xorl %%ebx, %%ebx\n\t"                  \
  "mulxq " BH_L(a, 0) ", %%rax, %%rcx\n\t" \
  "adcxq %%rax, %%" r0 "\n\t"              \
  "adoxq %%rcx, %%" r1 "\n\t"              \
  "mulxq " BH_L(a, 1) ", %%rax, %%rcx\n\t" \
  "adcxq %%rax, %%" r1 "\n\t"              \
  "adoxq %%rcx, %%" r2 "\n\t"              \
  "mulxq " BH_L(a, 2) ", %%rax, %%rcx\n\t" \
  "adcxq %%rax, %%" r2 "\n\t"              \
  "adoxq %%rcx, %%" r3 "\n\t"              \
  "mulxq " BH_L(a, 3) ", %%rax, %%" r4 "\n\t" \
  "adcxq %%rax, %%" r3 "\n\t"              \
  "adoxq %%rbx, %%" r4 "\n\t"              \
  "adcxq %%rbx, %%" r4 "\n\t"

// s[O] = s[A] * s[B]. O may be A or B: it is written only at the end.
template <int O, int A, int B>
[[gnu::always_inline]] inline void Mul(uint64_t* s) {
  asm volatile(
      "movq " BH_L(b, 0) ", %%rdx\n\t"
      "mulxq " BH_L(a, 0) ", %%r8, %%r9\n\t"
      "mulxq " BH_L(a, 1) ", %%rax, %%r10\n\t"
      "addq %%rax, %%r9\n\t"
      "mulxq " BH_L(a, 2) ", %%rax, %%r11\n\t"
      "adcq %%rax, %%r10\n\t"
      "mulxq " BH_L(a, 3) ", %%rax, %%r12\n\t"
      "adcq %%rax, %%r11\n\t"
      "adcq $0, %%r12\n\t"
      BH_MUL_ROW(1, "r9", "r10", "r11", "r12", "r13")
      BH_MUL_ROW(2, "r10", "r11", "r12", "r13", "r14")
      BH_MUL_ROW(3, "r11", "r12", "r13", "r14", "r15")
      BH_REDUCE_512_TO(o)
      :
      : [s] "r"(s), [o] "i"(O * 32), [a] "i"(A * 32), [b] "i"(B * 32)
      : BH_CLOBBERS);
}

// s[O] = s[A]^2: the six cross products once, doubled on the adcx chain
// while the four squares go in on the adox chain.
template <int O, int A>
[[gnu::always_inline]] inline void Square(uint64_t* s) {
  asm volatile(
      "movq " BH_L(a, 0) ", %%rdx\n\t"
      "mulxq " BH_L(a, 1) ", %%r9, %%r10\n\t"
      "mulxq " BH_L(a, 2) ", %%rax, %%r11\n\t"
      "mulxq " BH_L(a, 3) ", %%rcx, %%r12\n\t"
      "addq %%rax, %%r10\n\t"
      "adcq %%rcx, %%r11\n\t"
      "adcq $0, %%r12\n\t"
      "movq " BH_L(a, 1) ", %%rdx\n\t"
      "xorl %%ebx, %%ebx\n\t"
      "mulxq " BH_L(a, 2) ", %%rax, %%rcx\n\t"
      "adcxq %%rax, %%r11\n\t"
      "adoxq %%rcx, %%r12\n\t"
      "mulxq " BH_L(a, 3) ", %%rax, %%r13\n\t"
      "adcxq %%rax, %%r12\n\t"
      "adoxq %%rbx, %%r13\n\t"
      "adcxq %%rbx, %%r13\n\t"
      "movq " BH_L(a, 2) ", %%rdx\n\t"
      "mulxq " BH_L(a, 3) ", %%rax, %%r14\n\t"
      "addq %%rax, %%r13\n\t"
      "adcq %%rbx, %%r14\n\t"
      // r9..r14 hold the cross sum; r15 receives what doubling shifts out.
      "movq " BH_L(a, 0) ", %%rdx\n\t"
      "xorl %%r15d, %%r15d\n\t"
      "mulxq %%rdx, %%r8, %%rax\n\t"
      "adcxq %%r9, %%r9\n\t"
      "adoxq %%rax, %%r9\n\t"
      "movq " BH_L(a, 1) ", %%rdx\n\t"
      "mulxq %%rdx, %%rax, %%rcx\n\t"
      "adcxq %%r10, %%r10\n\t"
      "adoxq %%rax, %%r10\n\t"
      "adcxq %%r11, %%r11\n\t"
      "adoxq %%rcx, %%r11\n\t"
      "movq " BH_L(a, 2) ", %%rdx\n\t"
      "mulxq %%rdx, %%rax, %%rcx\n\t"
      "adcxq %%r12, %%r12\n\t"
      "adoxq %%rax, %%r12\n\t"
      "adcxq %%r13, %%r13\n\t"
      "adoxq %%rcx, %%r13\n\t"
      "movq " BH_L(a, 3) ", %%rdx\n\t"
      "mulxq %%rdx, %%rax, %%rcx\n\t"
      "adcxq %%r14, %%r14\n\t"
      "adoxq %%rax, %%r14\n\t"
      "adcxq %%rcx, %%r15\n\t"
      "adoxq %%rbx, %%r15\n\t"
      BH_REDUCE_512_TO(o)
      :
      : [s] "r"(s), [o] "i"(O * 32), [a] "i"(A * 32)
      : BH_CLOBBERS);
}

// A carry out of r8..r11 folded back as 38, twice: after the first fold a
// second carry leaves the value below 38, so the last add cannot carry.
#define BH_FOLD_CARRY_AND_STORE(o) \
  "sbbq %%rax, %%rax\n\t"          \
  "andl $38, %%eax\n\t"            \
  "addq %%rax, %%r8\n\t"           \
  "adcq $0, %%r9\n\t"              \
  "adcq $0, %%r10\n\t"             \
  "adcq $0, %%r11\n\t"             \
  "sbbq %%rax, %%rax\n\t"          \
  "andl $38, %%eax\n\t"            \
  "addq %%rax, %%r8\n\t"           \
  "movq %%r8, " BH_L(o, 0) "\n\t"  \
  "movq %%r9, " BH_L(o, 1) "\n\t"  \
  "movq %%r10, " BH_L(o, 2) "\n\t" \
  "movq %%r11, " BH_L(o, 3) "\n\t"

// A borrow is 2^256 taken too much, made good by taking 38 (2^256 - 38 is
// 2p). A second borrow leaves the value above 2^256 - 76, so the last
// subtraction cannot borrow.
template <int O, int A, int B>
[[gnu::always_inline]] inline void Sub(uint64_t* s) {
  asm volatile(
      "movq " BH_L(a, 0) ", %%r8\n\t"
      "movq " BH_L(a, 1) ", %%r9\n\t"
      "movq " BH_L(a, 2) ", %%r10\n\t"
      "movq " BH_L(a, 3) ", %%r11\n\t"
      "subq " BH_L(b, 0) ", %%r8\n\t"
      "sbbq " BH_L(b, 1) ", %%r9\n\t"
      "sbbq " BH_L(b, 2) ", %%r10\n\t"
      "sbbq " BH_L(b, 3) ", %%r11\n\t"
      "sbbq %%rax, %%rax\n\t"
      "andl $38, %%eax\n\t"
      "subq %%rax, %%r8\n\t"
      "sbbq $0, %%r9\n\t"
      "sbbq $0, %%r10\n\t"
      "sbbq $0, %%r11\n\t"
      "sbbq %%rax, %%rax\n\t"
      "andl $38, %%eax\n\t"
      "subq %%rax, %%r8\n\t"
      "movq %%r8, " BH_L(o, 0) "\n\t"
      "movq %%r9, " BH_L(o, 1) "\n\t"
      "movq %%r10, " BH_L(o, 2) "\n\t"
      "movq %%r11, " BH_L(o, 3) "\n\t"
      :
      : [s] "r"(s), [o] "i"(O * 32), [a] "i"(A * 32), [b] "i"(B * 32)
      : "rax", "r8", "r9", "r10", "r11", "cc", "memory");
}

// s[S] = s[A] + s[B] and s[D] = s[A] - s[B], reading each operand once.
template <int S, int D, int A, int B>
[[gnu::always_inline]] inline void AddSub(uint64_t* s) {
  asm volatile(
      "movq " BH_L(a, 0) ", %%r8\n\t"
      "movq " BH_L(a, 1) ", %%r9\n\t"
      "movq " BH_L(a, 2) ", %%r10\n\t"
      "movq " BH_L(a, 3) ", %%r11\n\t"
      "movq %%r8, %%r12\n\t"
      "movq %%r9, %%r13\n\t"
      "movq %%r10, %%r14\n\t"
      "movq %%r11, %%r15\n\t"
      "movq " BH_L(b, 0) ", %%rcx\n\t"
      "movq " BH_L(b, 1) ", %%rdx\n\t"
      "addq %%rcx, %%r8\n\t"
      "adcq %%rdx, %%r9\n\t"
      "adcq " BH_L(b, 2) ", %%r10\n\t"
      "adcq " BH_L(b, 3) ", %%r11\n\t"
      BH_FOLD_CARRY_AND_STORE(sum)
      "subq %%rcx, %%r12\n\t"
      "sbbq %%rdx, %%r13\n\t"
      "sbbq " BH_L(b, 2) ", %%r14\n\t"
      "sbbq " BH_L(b, 3) ", %%r15\n\t"
      "sbbq %%rax, %%rax\n\t"
      "andl $38, %%eax\n\t"
      "subq %%rax, %%r12\n\t"
      "sbbq $0, %%r13\n\t"
      "sbbq $0, %%r14\n\t"
      "sbbq $0, %%r15\n\t"
      "sbbq %%rax, %%rax\n\t"
      "andl $38, %%eax\n\t"
      "subq %%rax, %%r12\n\t"
      "movq %%r12, " BH_L(diff, 0) "\n\t"
      "movq %%r13, " BH_L(diff, 1) "\n\t"
      "movq %%r14, " BH_L(diff, 2) "\n\t"
      "movq %%r15, " BH_L(diff, 3) "\n\t"
      :
      : [s] "r"(s), [sum] "i"(S * 32), [diff] "i"(D * 32), [a] "i"(A * 32), [b] "i"(B * 32)
      : "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", "memory");
}

// s[O] = s[A] * 121665 + s[B]: the ladder's (A^2 - B^2) * (A^2 + a24 E)
// factor in one pass. The fifth word of the product is below 2^17.
template <int O, int A, int B>
[[gnu::always_inline]] inline void Mul121665Add(uint64_t* s) {
  asm volatile(
      "movl $121665, %%edx\n\t"
      "mulxq " BH_L(a, 0) ", %%r8, %%r9\n\t"
      "mulxq " BH_L(a, 1) ", %%rax, %%r10\n\t"
      "addq %%rax, %%r9\n\t"
      "mulxq " BH_L(a, 2) ", %%rax, %%r11\n\t"
      "adcq %%rax, %%r10\n\t"
      "mulxq " BH_L(a, 3) ", %%rax, %%r12\n\t"
      "adcq %%rax, %%r11\n\t"
      "adcq $0, %%r12\n\t"
      "addq " BH_L(b, 0) ", %%r8\n\t"
      "adcq " BH_L(b, 1) ", %%r9\n\t"
      "adcq " BH_L(b, 2) ", %%r10\n\t"
      "adcq " BH_L(b, 3) ", %%r11\n\t"
      "adcq $0, %%r12\n\t"
      "imulq $38, %%r12, %%r12\n\t"
      "addq %%r12, %%r8\n\t"
      "adcq $0, %%r9\n\t"
      "adcq $0, %%r10\n\t"
      "adcq $0, %%r11\n\t"
      "sbbq %%rax, %%rax\n\t"
      "andl $38, %%eax\n\t"
      "addq %%rax, %%r8\n\t"
      "movq %%r8, " BH_L(o, 0) "\n\t"
      "movq %%r9, " BH_L(o, 1) "\n\t"
      "movq %%r10, " BH_L(o, 2) "\n\t"
      "movq %%r11, " BH_L(o, 3) "\n\t"
      :
      : [s] "r"(s), [o] "i"(O * 32), [a] "i"(A * 32), [b] "i"(B * 32)
      : "rax", "rdx", "r8", "r9", "r10", "r11", "r12", "cc", "memory");
}

template <int O, int A>
void SquareTimes(uint64_t* s, int n) {
  Square<O, A>(s);
  for (int i = 1; i < n; ++i) Square<O, O>(s);
}

// z^(p-2) = z^(2^255 - 21) by the usual chain of 254 squarings and 11
// multiplications; the element at Z is read, the result written at O.
enum InvertSlot { kZ, kZ2, kZ9, kZ11, kZ2_5, kZ2_10, kZ2_20, kZ2_50, kZ2_100, kT, kInvertSlots };

void InvertInPlace(uint64_t* s) {
  Square<kZ2, kZ>(s);
  SquareTimes<kT, kZ2>(s, 2);
  Mul<kZ9, kT, kZ>(s);
  Mul<kZ11, kZ9, kZ2>(s);
  Square<kT, kZ11>(s);
  Mul<kZ2_5, kT, kZ9>(s);
  SquareTimes<kT, kZ2_5>(s, 5);
  Mul<kZ2_10, kT, kZ2_5>(s);
  SquareTimes<kT, kZ2_10>(s, 10);
  Mul<kZ2_20, kT, kZ2_10>(s);
  SquareTimes<kT, kZ2_20>(s, 20);
  Mul<kT, kT, kZ2_20>(s);
  SquareTimes<kT, kT>(s, 10);
  Mul<kZ2_50, kT, kZ2_10>(s);
  SquareTimes<kT, kZ2_50>(s, 50);
  Mul<kZ2_100, kT, kZ2_50>(s);
  SquareTimes<kT, kZ2_100>(s, 100);
  Mul<kT, kT, kZ2_100>(s);
  SquareTimes<kT, kT>(s, 50);
  Mul<kT, kT, kZ2_50>(s);
  SquareTimes<kT, kT>(s, 5);
  Mul<kZ, kT, kZ11>(s);
}

void Invert(Field64& out, const Field64& a) {
  uint64_t s[kInvertSlots * 4];
  std::memcpy(s + kZ * 4, a.v, 32);
  InvertInPlace(s);
  std::memcpy(out.v, s + kZ * 4, 32);
  WipeMemory(s, sizeof s);
}

// The ladder's elements, each at its slot in one block.
enum LadderSlot { kX1, kX2, kZ2l, kX3, kZ3, kA, kB, kC, kD, kAA, kBB, kE, kDA, kCB, kT1, kT2, kLadderSlots };

void CondSwap(uint64_t* s, int x, int y, uint64_t mask) {
  for (int i = 0; i < 4; ++i) {
    const uint64_t d = mask & (s[x * 4 + i] ^ s[y * 4 + i]);
    s[x * 4 + i] ^= d;
    s[y * 4 + i] ^= d;
  }
}

// One step of RFC 7748 section 5: (x2:z2) doubled, (x3:z3) the differential
// sum with x1 the difference.
[[gnu::always_inline]] inline void LadderStep(uint64_t* s) {
  AddSub<kA, kB, kX2, kZ2l>(s);
  AddSub<kC, kD, kX3, kZ3>(s);
  Square<kAA, kA>(s);
  Square<kBB, kB>(s);
  Mul<kDA, kD, kA>(s);
  Mul<kCB, kC, kB>(s);
  Sub<kE, kAA, kBB>(s);
  Mul<kX2, kAA, kBB>(s);
  AddSub<kT1, kT2, kDA, kCB>(s);
  Square<kX3, kT1>(s);
  Square<kT2, kT2>(s);
  Mul<kZ3, kX1, kT2>(s);
  Mul121665Add<kT1, kE, kAA>(s);
  Mul<kZ2l, kE, kT1>(s);
}

}  // namespace

void X25519LadderMulx(uint8_t out[32], const uint8_t k[32], const uint8_t u[32]) {
  alignas(64) uint64_t s[kLadderSlots * 4] = {};
  Field64 x1;
  Field64Expand(x1, u);
  std::memcpy(s + kX1 * 4, x1.v, 32);
  std::memcpy(s + kX3 * 4, x1.v, 32);
  s[kX2 * 4] = 1;
  s[kZ3 * 4] = 1;

  // The pair is exchanged only when the scalar bit differs from the
  // previous one, by a mask, never a branch.
  uint64_t swap = 0;
  for (int pos = 254; pos >= 0; --pos) {
    const uint64_t bit = (k[pos >> 3] >> (pos & 7)) & 1;
    swap ^= bit;
    CondSwap(s, kX2, kX3, 0 - swap);
    CondSwap(s, kZ2l, kZ3, 0 - swap);
    swap = bit;
    LadderStep(s);
  }
  CondSwap(s, kX2, kX3, 0 - swap);
  CondSwap(s, kZ2l, kZ3, 0 - swap);

  uint64_t inv[kInvertSlots * 4];
  std::memcpy(inv + kZ * 4, s + kZ2l * 4, 32);
  InvertInPlace(inv);
  std::memcpy(s + kZ2l * 4, inv + kZ * 4, 32);
  Mul<kX2, kX2, kZ2l>(s);
  Field64 r;
  std::memcpy(r.v, s + kX2 * 4, 32);
  Field64Contract(out, r);

  WipeMemory(s, sizeof s);
  WipeMemory(inv, sizeof inv);
  WipeMemory(&r, sizeof r);
  WipeMemory(&x1, sizeof x1);
}

namespace {

// A block of four elements for the single operations: operands at 0 and 1,
// results at 2 and 3.
struct Scratch {
  uint64_t s[16];
  Scratch(const Field64& a, const Field64& b) {
    std::memcpy(s, a.v, 32);
    std::memcpy(s + 4, b.v, 32);
  }
  void Out(Field64& out) const { std::memcpy(out.v, s + 8, 32); }
};

}  // namespace

void Field64MulxMul(Field64& out, const Field64& a, const Field64& b) {
  Scratch t(a, b);
  Mul<2, 0, 1>(t.s);
  t.Out(out);
}
void Field64MulxSquare(Field64& out, const Field64& a) {
  Scratch t(a, a);
  Square<2, 0>(t.s);
  t.Out(out);
}
void Field64MulxAddSub(Field64& sum, Field64& diff, const Field64& a, const Field64& b) {
  Scratch t(a, b);
  AddSub<2, 3, 0, 1>(t.s);
  t.Out(sum);
  std::memcpy(diff.v, t.s + 12, 32);
}
void Field64MulxSub(Field64& out, const Field64& a, const Field64& b) {
  Scratch t(a, b);
  Sub<2, 0, 1>(t.s);
  t.Out(out);
}
void Field64MulxMul121665Add(Field64& out, const Field64& a, const Field64& b) {
  Scratch t(a, b);
  Mul121665Add<2, 0, 1>(t.s);
  t.Out(out);
}
void Field64MulxInvert(Field64& out, const Field64& a) { Invert(out, a); }

#else  // !BH_FIELD64_MULX

bool Field64MulxSupported() { return false; }

// Never called: Field64MulxSupported() is false.
void X25519LadderMulx(uint8_t out[32], const uint8_t[32], const uint8_t[32]) { std::memset(out, 0, 32); }
void Field64MulxMul(Field64& out, const Field64&, const Field64&) { out = {}; }
void Field64MulxSquare(Field64& out, const Field64&) { out = {}; }
void Field64MulxAddSub(Field64& sum, Field64& diff, const Field64&, const Field64&) { sum = diff = {}; }
void Field64MulxSub(Field64& out, const Field64&, const Field64&) { out = {}; }
void Field64MulxMul121665Add(Field64& out, const Field64&, const Field64&) { out = {}; }
void Field64MulxInvert(Field64& out, const Field64&) { out = {}; }

#endif  // BH_FIELD64_MULX

}  // namespace bh
