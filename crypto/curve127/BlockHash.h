#pragma once
// A linear hash of symbol vectors on the curve y^2 = x^3 - 3x + b over the
// field of 2^127 - 1, whose group has prime order n: the hash of s is
// s_0*g_0 + ... + s_(m-1)*g_(m-1) for generators derived from a salt. The hash
// of a linear combination of blocks is the same combination of their hashes,
// so a network-coded packet can be checked from its coefficients alone.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/curve127/Int127.h"

namespace bh {

// b of the curve (1895); its group has the prime order kCurve127Order.
inline constexpr Field127 kCurve127B{{1895, 0, 0, 0}};
// The fixed point with which every sum starts before its first term; a sum
// of no terms is this point.
inline constexpr CurvePoint kCurve127Placeholder{{{1, 0, 0, 0}},
                                                 {{0x4a283170, 0x3f65fc89, 0xdff2a5fe, 0x4147daac}},
                                                 {{1, 0, 0, 0}},
                                                 kField127MinusThree};

struct BlockHashParams {
  std::string salt;
  std::vector<CurvePoint> generators;   // affine, one per payload symbol of a block
  std::vector<CurvePoint> blockHashes;  // affine, one per source block
};

// P = s*P (bits 126..0 of s); s = 0 gives the placeholder.
void PointMultiply(CurvePoint& p, const Scalar127& s);
inline void PointAdd(CurvePoint& p, const CurvePoint& q) { CurvePointAdd127(p, q); }
// Brings P to affine form and returns its 16-byte compressed form.
std::string CompressPoint(CurvePoint& p);
// The point with x = the 16 bytes (bit 127 cleared) and the y whose low bit
// is ySign; false when there is none.
bool DecompressPoint(CurvePoint& out, const uint8_t in[16], bool ySign);

// s_0*g_0 + ... over the non-zero symbols; the generator list holds at least m points.
CurvePoint HashSymbols(const BlockHashParams& params, const Scalar127* symbols, uint32_t m);
// Replaces the generators by n points derived from the salt through SHA-256.
void GenerateGenerators(BlockHashParams& params, uint32_t n);
// Whether the payload y (after the k coefficients c) hashes to sum c_i * blockHash_i.
bool VerifyPacket(const BlockHashParams& params, const std::vector<Scalar127>& entries, uint32_t k,
                  uint32_t symbolCount);

}  // namespace bh
