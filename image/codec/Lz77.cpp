#include "image/codec/Lz77.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "image/codec/Deflate.h"
#include "image/codec/DeflateTables.h"

namespace bh {

void MatchHash::Init(unsigned window) {
  head.assign(65536, -1);
  value.assign(window, -1);
  chain.resize(window);
  zeroChain.resize(window);
  for (unsigned i = 0; i < window; ++i) chain[i] = zeroChain[i] = uint16_t(i);
  zeroHead.assign(kMaxMatch + 1, -1);
  zeros.assign(window, 0);
}

void MatchHash::Update(size_t wpos, unsigned hash, unsigned zeroRun) {
  value[wpos] = int32_t(hash);
  if (head[hash] != -1) chain[wpos] = uint16_t(head[hash]);
  head[hash] = int32_t(wpos);
  zeros[wpos] = uint16_t(zeroRun);
  if (zeroHead[zeroRun] != -1) zeroChain[wpos] = uint16_t(zeroHead[zeroRun]);
  zeroHead[zeroRun] = int32_t(wpos);
}

namespace {
unsigned Hash(const uint8_t* data, size_t size, size_t pos) {
  if (pos + 2 < size) return (data[pos] ^ (data[pos + 1] << 4) ^ (data[pos + 2] << 8)) & 0xffffu;
  unsigned result = 0;
  for (size_t i = 0; pos + i < size && i < 2; ++i) result ^= unsigned(data[pos + i]) << (8 * i);
  return result & 0xffffu;
}

unsigned CountZeros(const uint8_t* data, size_t size, size_t pos) {
  const size_t end = std::min(size, pos + kMaxMatch);
  size_t p = pos;
  while (p < end && data[p] == 0) ++p;
  return unsigned(p - pos);
}

// The zero run at `pos`, carried over from the run at the position before.
void UpdateZeroRun(const uint8_t* in, size_t size, size_t pos, unsigned hash, unsigned& zeroRun) {
  if (hash != 0) {
    zeroRun = 0;
  } else if (zeroRun == 0) {
    zeroRun = CountZeros(in, size, pos);
  } else if (pos + zeroRun > size || in[pos + zeroRun - 1] != 0) {
    --zeroRun;
  }
}

template <size_t N>
unsigned CodeIndex(const std::array<uint16_t, N>& bases, size_t value) {
  // The largest base not above the value.
  return unsigned(std::upper_bound(bases.begin(), bases.end(), value) - bases.begin() - 1);
}

void AddMatch(Lz77Symbols& out, unsigned length, unsigned distance) {
  const unsigned l = CodeIndex(kLengthBase, length);
  const unsigned d = CodeIndex(kDistanceBase, distance);
  out.push_back(l + 257);
  out.push_back(length - kLengthBase[l]);
  out.push_back(d);
  out.push_back(distance - kDistanceBase[d]);
}

// Where the bytes at `fore` stop equalling those at `back`, at most `last`.
const uint8_t* MatchEnd(const uint8_t* fore, const uint8_t* back, const uint8_t* last) {
  if constexpr (std::endian::native == std::endian::little) {
    while (last - fore >= 8) {
      uint64_t a, b;
      std::memcpy(&a, fore, 8);
      std::memcpy(&b, back, 8);
      if (const uint64_t diff = a ^ b) return fore + std::countr_zero(diff) / 8;
      fore += 8;
      back += 8;
    }
  }
  while (fore != last && *back == *fore) {
    ++back;
    ++fore;
  }
  return fore;
}

}  // namespace

unsigned CheckLz77Window(unsigned window) {
  if (window - 1 > 32767) return 60;  // 0 wraps around
  if (window & (window - 1)) return 90;
  return 0;
}

unsigned EncodeLz77(Lz77Symbols& out, MatchHash& hash, const uint8_t* in, size_t start, size_t end,
                    const CompressSettings& s) {
  if (unsigned error = CheckLz77Window(s.windowSize)) return error;
  const unsigned window = s.windowSize;
  const size_t mask = window - 1;
  const unsigned chainLimit = window >= 8192 ? window : window / 8;
  const unsigned lazyLimit = window >= 8192 ? kMaxMatch - 1 : 64;
  const unsigned niceMatch = std::min(s.niceMatch, kMaxMatch);

  unsigned zeroRun = 0;
  bool lazy = false;
  unsigned lazyLength = 0;
  unsigned lazyOffset = 0;
  for (size_t pos = start; pos < end; ++pos) {
    size_t wpos = pos & mask;
    unsigned hashValue = Hash(in, end, pos);
    UpdateZeroRun(in, end, pos, hashValue, zeroRun);
    hash.Update(wpos, hashValue, zeroRun);

    // Search the chain for the longest match.
    unsigned length = 0;
    unsigned offset = 0;
    size_t candidate = hash.chain[wpos];
    const uint8_t* const last = in + std::min(end, pos + kMaxMatch);
    unsigned previousOffset = 0;
    for (unsigned steps = 0;; ++steps) {
      if (steps >= chainLimit) break;
      const unsigned currentOffset = unsigned(candidate <= wpos ? wpos - candidate : wpos - candidate + window);
      if (currentOffset < previousOffset) break;  // wrapped past the window
      previousOffset = currentOffset;
      // A candidate can only beat the best so far if it also matches the
      // byte just past the best length: test that one first.
      const bool mayBeLonger = length == 0 || (in + pos + length < last && in[pos + length] == in[pos + length - currentOffset]);
      if (currentOffset > 0 && mayBeLonger) {
        const uint8_t* fore = in + pos;
        const uint8_t* back = in + pos - currentOffset;
        if (zeroRun >= 3) {
          // Both runs of zeros are known: skip comparing them.
          const unsigned skip = std::min<unsigned>(zeroRun, hash.zeros[candidate]);
          fore += skip;
          back += skip;
        }
        fore = MatchEnd(fore, back, last);
        const unsigned currentLength = unsigned(fore - (in + pos));
        if (currentLength > length) {
          length = currentLength;
          offset = currentOffset;
          if (currentLength >= niceMatch) break;
        }
      }
      if (candidate == hash.chain[candidate]) break;
      if (zeroRun >= 3 && length > zeroRun) {
        // A longer match needs a run of zeros of exactly the same length.
        candidate = hash.zeroChain[candidate];
        if (hash.zeros[candidate] != zeroRun) break;
      } else {
        candidate = hash.chain[candidate];
        if (hash.value[candidate] != int32_t(hashValue)) break;
      }
    }

    if (s.lazyMatching) {
      if (!lazy && length >= 3 && length <= lazyLimit && length < kMaxMatch) {
        lazy = true;
        lazyLength = length;
        lazyOffset = offset;
        continue;
      }
      if (lazy) {
        lazy = false;
        if (pos == 0) return 81;
        if (length > lazyLength + 1) {
          out.push_back(in[pos - 1]);
        } else {
          length = lazyLength;
          offset = lazyOffset;
          hash.head[hashValue] = -1;
          hash.zeroHead[zeroRun] = -1;
          --pos;
        }
      }
    }
    if (length >= 3 && offset > window) return 86;

    if (length < 3 || length < s.minMatch || (length == 3 && offset > 4096)) {
      // A short match far away costs more bits than three literals.
      out.push_back(in[pos]);
    } else {
      AddMatch(out, length, offset);
      for (unsigned i = 1; i < length; ++i) {
        ++pos;
        wpos = pos & mask;
        hashValue = Hash(in, end, pos);
        UpdateZeroRun(in, end, pos, hashValue, zeroRun);
        hash.Update(wpos, hashValue, zeroRun);
      }
    }
  }
  return 0;
}

}  // namespace bh
