#include "crypto/curve25519/Ed25519Batch.h"

#include <algorithm>

#include "crypto/curve25519/CurveSupport.h"
#include "crypto/curve25519/Ed25519.h"
#include "crypto/curve25519/Edwards25519.h"
#include "crypto/curve25519/ScalarModL.h"

namespace bh {

namespace {

constexpr size_t kMaxChunk = 64;
constexpr size_t kMaxTerms = 2 * kMaxChunk + 1;

struct Terms {
  ScalarModL scalars[kMaxTerms];
  EdwardsPoint points[kMaxTerms];
};

// Max-heap of term indices ordered by their scalars.
class ScalarHeap {
 public:
  explicit ScalarHeap(Terms& terms) : terms_(terms) {}

  void Insert(size_t term) {
    size_t pos = size_++;
    heap_[pos] = term;
    RiseFrom(pos);
  }

  size_t Root() const { return heap_[0]; }
  // The larger of the root's two children, compared over limbs 0..limbs.
  size_t LargerChild(int limbs) const {
    return ScalarModLLessThan(Scalar(heap_[1]), Scalar(heap_[2]), limbs) ? heap_[2] : heap_[1];
  }

  // After the root's scalar decreased: sink it to the bottom along the larger
  // children, then let it rise to its place.
  void RootDecreased(int limbs) {
    const size_t root = heap_[0];
    size_t pos = 0;
    for (;;) {
      size_t child = 2 * pos + 1;
      if (child >= size_) break;
      if (child + 1 < size_ && ScalarModLLessThan(Scalar(heap_[child]), Scalar(heap_[child + 1]), limbs)) ++child;
      heap_[pos] = heap_[child];
      pos = child;
    }
    heap_[pos] = root;
    RiseFrom(pos, limbs);
  }

 private:
  const ScalarModL& Scalar(size_t term) const { return terms_.scalars[term]; }

  void RiseFrom(size_t pos, int limbs = 8) {
    while (pos > 0) {
      size_t parent = (pos - 1) / 2;
      if (!ScalarModLLessThan(Scalar(heap_[parent]), Scalar(heap_[pos]), limbs)) break;
      std::swap(heap_[parent], heap_[pos]);
      pos = parent;
    }
  }

  Terms& terms_;
  size_t heap_[kMaxTerms];
  size_t size_ = 0;
};

// scalar * point by double-and-add (public values).
void MulVartime(EdwardsPoint& r, const ScalarModL& s, const EdwardsPoint& p) {
  int top = 255;
  auto bit = [&](int i) { return (s.v[i / 30] >> (i % 30)) & 1; };
  while (top >= 0 && !bit(top)) --top;
  if (top < 0) {
    r = kEdwardsNeutral;
    return;
  }
  r = p;
  CompletedPoint c;
  for (int i = top - 1; i >= 0; --i) {
    EdwardsDouble(c, r);
    EdwardsCompletedToExtended(r, c);
    if (bit(i)) EdwardsAdd(r, r, p);
  }
}

// Bos-Coster multi-scalar multiplication: a*P + b*Q = (a - b)*P + b*(Q + P).
void MultiScalarMul(EdwardsPoint& out, Terms& terms, size_t count) {
  ScalarHeap heap(terms);
  size_t inserted = ((count + 1) / 2) | 1;
  for (size_t i = 0; i < inserted; ++i) heap.Insert(i);

  int limbs = 8;
  bool extended = false;
  size_t max1, max2;
  for (;;) {
    max1 = heap.Root();
    max2 = heap.LargerChild(limbs);
    if (ScalarModLIsZero(terms.scalars[max2])) break;
    if (terms.scalars[max1].v[limbs] == 0) --limbs;
    if (!extended && ScalarModLBelow2To128(terms.scalars[max1])) {
      for (size_t i = inserted; i < count; ++i) heap.Insert(i);
      inserted = count;
      // The new scalars use limbs up to 4; compare at least that far.
      limbs = std::max(limbs, 4);
      max1 = heap.Root();
      max2 = heap.LargerChild(limbs);
      extended = true;
    }
    ScalarModLSubLimbs(terms.scalars[max1], terms.scalars[max1], terms.scalars[max2], limbs);
    EdwardsAdd(terms.points[max2], terms.points[max2], terms.points[max1]);
    heap.RootDecreased(limbs);
  }
  MulVartime(out, terms.scalars[max1], terms.points[max1]);
}

int VerifyEachOf(const uint8_t* const* messages, const size_t* lengths, const uint8_t* const* publicKeys,
                 const uint8_t* const* signatures, size_t n, int* valid) {
  int result = 0;
  for (size_t i = 0; i < n; ++i) {
    valid[i] = Ed25519VerifyRaw(messages[i], lengths[i], publicKeys[i], signatures[i]) == 0 ? 1 : 0;
    if (!valid[i]) result |= kEd25519BatchSomeInvalid;
  }
  return result;
}

// True when the combined equation of the chunk holds; sets fellBack when it
// was computed and failed.
bool CheckChunk(const uint8_t* const* messages, const size_t* lengths, const uint8_t* const* publicKeys,
                const uint8_t* const* signatures, size_t m, bool& combinationFailed) {
  combinationFailed = false;
  // Single verification refuses S >= L; such a signature must not pass here either.
  for (size_t i = 0; i < m; ++i)
    if (!ScalarModLIsCanonical(signatures[i] + 32)) return false;

  uint8_t random[16 * kMaxChunk];
  if (!curve::FillRandom(random, 16 * m)) return false;

  Terms terms;
  ScalarModL z[kMaxChunk];
  for (size_t i = 0; i < m; ++i) {
    // An odd coefficient keeps a lone signature whose error lies in the
    // small-order subgroup from cancelling out of the combination.
    random[16 * i] |= 1;
    ScalarModLExpand(z[i], random + 16 * i, 16);
  }

  ScalarModL& s0 = terms.scalars[0];
  s0 = ScalarModL{};
  for (size_t i = 0; i < m; ++i) {
    ScalarModL s, zs;
    ScalarModLExpand(s, signatures[i] + 32, 32);
    ScalarModLMul(zs, z[i], s);
    ScalarModLAdd(s0, s0, zs);

    uint8_t hash[64];
    curve::Sha512Parts(hash, signatures[i], 32, publicKeys[i], 32, messages[i], lengths[i]);
    ScalarModL h;
    ScalarModLExpand(h, hash, 64);
    ScalarModLMul(terms.scalars[1 + i], z[i], h);
    terms.scalars[1 + m + i] = z[i];
  }

  terms.points[0] = EdwardsBasePoint();
  for (size_t i = 0; i < m; ++i) {
    if (!EdwardsDecodeNegated(terms.points[1 + i], publicKeys[i])) return false;
    if (!EdwardsDecodeNegated(terms.points[1 + m + i], signatures[i])) return false;
  }

  EdwardsPoint q;
  MultiScalarMul(q, terms, 2 * m + 1);
  if (EdwardsIsNeutral(q)) return true;
  combinationFailed = true;
  return false;
}

}  // namespace

int Ed25519VerifyBatch(const uint8_t* const* messages, const size_t* lengths, const uint8_t* const* publicKeys,
                       const uint8_t* const* signatures, size_t n, int* valid) {
  int result = 0;
  for (size_t i = 0; i < n; ++i) valid[i] = 1;
  while (n > 3) {
    const size_t m = std::min(n, kMaxChunk);
    bool combinationFailed = false;
    if (!CheckChunk(messages, lengths, publicKeys, signatures, m, combinationFailed)) {
      if (combinationFailed) result |= kEd25519BatchFellBack;
      result |= VerifyEachOf(messages, lengths, publicKeys, signatures, m, valid);
    }
    messages += m;
    lengths += m;
    publicKeys += m;
    signatures += m;
    valid += m;
    n -= m;
  }
  result |= VerifyEachOf(messages, lengths, publicKeys, signatures, n, valid);
  return result;
}

}  // namespace bh
