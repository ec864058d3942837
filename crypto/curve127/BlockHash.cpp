#include "crypto/curve127/BlockHash.h"

#include "crypto/curve25519/CurveSupport.h"

namespace bh {

namespace {

// One step of an addition chain: r^(2^a - 1) becomes r^(2^(a+b) - 1) given r^(2^b - 1).
Field127 Extend(const Field127& ta, int b, const Field127& tb) {
  Field127 t = ta;
  for (int i = 0; i < b; ++i) FieldSquare127(t);
  FieldMul127(t, tb);
  return t;
}

// Accumulates term into acc, which starts unset.
void Accumulate(CurvePoint& acc, bool& set, const CurvePoint& term) {
  if (!set) {
    acc = term;
    set = true;
  } else {
    PointAdd(acc, term);
  }
}

}  // namespace

void PointMultiply(CurvePoint& p, const Scalar127& s) {
  CurvePoint r = kCurve127Placeholder;
  bool set = false;
  for (int i = 126; i >= 0; --i) {
    if (set) CurvePointDouble127(r);
    if ((s.w[i / 32] >> (i % 32)) & 1) Accumulate(r, set, p);
  }
  p = r;
}

std::string CompressPoint(CurvePoint& p) {
  std::array<uint8_t, 16> bytes = CurvePointEncode127(p);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool DecompressPoint(CurvePoint& out, const uint8_t in[16], bool ySign) {
  Field127 x = Int127FromBytes(in);
  x.w[3] &= 0x7fffffff;
  if (x == kField127Prime) x = Field127{};

  // r = x^3 - 3x + b
  Field127 r = x;
  FieldSquare127(r);
  FieldMul127(r, x);
  Field127 threeX = x;
  FieldAdd127(threeX, x);
  FieldAdd127(threeX, x);
  FieldSub127(r, threeX);
  FieldAdd127(r, kCurve127B);

  // Euler's criterion: e = r^((p-1)/2) = r^(2^126 - 1).
  Field127 t1 = r;
  Field127 t2 = Extend(t1, 1, t1);
  Field127 t4 = Extend(t2, 2, t2);
  Field127 t8 = Extend(t4, 4, t4);
  Field127 t16 = Extend(t8, 8, t8);
  Field127 t32 = Extend(t16, 16, t16);
  Field127 t64 = Extend(t32, 32, t32);
  Field127 e = Extend(t64, 32, t32);  // 96
  e = Extend(e, 16, t16);             // 112
  e = Extend(e, 8, t8);               // 120
  e = Extend(e, 4, t4);               // 124
  e = Extend(e, 2, t2);               // 126

  Field127 y{};
  if (e == Field127{{1, 0, 0, 0}}) {
    // p = 3 mod 4, so r^((p+1)/4) = r^(2^125) is a square root.
    y = r;
    for (int i = 0; i < 125; ++i) FieldSquare127(y);
  } else if (!Int127IsZero(e)) {
    return false;
  }
  if ((y.w[0] & 1) != static_cast<uint32_t>(ySign)) {
    Field127 neg{};
    FieldSub127(neg, y);
    y = neg;
  }
  out = CurvePoint{x, y, {{1, 0, 0, 0}}, kField127MinusThree};
  return true;
}

CurvePoint HashSymbols(const BlockHashParams& params, const Scalar127* symbols, uint32_t m) {
  CurvePoint acc = kCurve127Placeholder;
  bool set = false;
  for (uint32_t i = 0; i < m; ++i) {
    if (Int127IsZero(symbols[i])) continue;
    CurvePoint q = params.generators[i];
    PointMultiply(q, symbols[i]);
    Accumulate(acc, set, q);
  }
  return acc;
}

void GenerateGenerators(BlockHashParams& params, uint32_t n) {
  params.generators.clear();
  params.generators.reserve(n);
  std::string h = curve::Sha256Bytes(params.salt.data(), params.salt.size());
  h = curve::Sha256Bytes(h.data(), h.size());
  while (params.generators.size() < n) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(h.data());
    CurvePoint g;
    if (DecompressPoint(g, bytes, (bytes[15] >> 7) != 0)) params.generators.push_back(g);
    h = curve::Sha256Bytes(h.data(), h.size());
  }
}

bool VerifyPacket(const BlockHashParams& params, const std::vector<Scalar127>& entries, uint32_t k,
                  uint32_t symbolCount) {
  if (k == 0 || params.blockHashes.size() != k) return false;
  const uint32_t m = symbolCount / k;
  if (params.generators.size() < m || entries.size() < static_cast<size_t>(k) + m) return false;

  CurvePoint h = HashSymbols(params, entries.data() + k, m);
  CurvePoint acc = kCurve127Placeholder;
  bool set = false;
  for (uint32_t i = 0; i < k; ++i) {
    if (Int127IsZero(entries[i])) continue;
    if (params.blockHashes[i] == kCurve127Placeholder) continue;  // the hash of an all-zero block
    CurvePoint q = params.blockHashes[i];
    PointMultiply(q, entries[i]);
    Accumulate(acc, set, q);
  }
  return CompressPoint(acc) == CompressPoint(h);
}

}  // namespace bh
