#pragma once
// LZ77 matching of the deflate compressor: hash chains over a sliding window,
// with a second chain for runs of zero bytes (filtered PNG rows are mostly
// zeros), and one-step lazy matching.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bh {

struct CompressSettings;

// Matching state, set up once per compression and shared by all its blocks.
// Positions index the window: position & (window size - 1).
struct MatchHash {
  std::vector<int32_t> head;        // per 16-bit hash value: latest window position, -1 none
  std::vector<int32_t> value;       // per window position: the hash stored there, -1 initially
  std::vector<uint16_t> chain;      // per window position: previous one with the same hash
  std::vector<int32_t> zeroHead;    // per zero-run length 0..258: latest window position
  std::vector<uint16_t> zeroChain;  // per window position: previous one with the same zero run
  std::vector<uint16_t> zeros;      // per window position: its zero-run length

  void Init(unsigned window);
  void Update(size_t wpos, unsigned hash, unsigned zeroRun);
};

// LZ77 output: a literal is one value (the byte); a match is four: length
// symbol (257-285), length extra value, distance symbol (0-29), distance
// extra value.
using Lz77Symbols = std::vector<uint32_t>;

// 60 for a window of 0 or above 32768, 90 for one that is not a power of two.
unsigned CheckLz77Window(unsigned window);

// Appends the symbols of in[start, end) to `out`; matches may reach back
// before `start` into data entered by earlier calls with the same state.
unsigned EncodeLz77(Lz77Symbols& out, MatchHash& hash, const uint8_t* in, size_t start, size_t end,
                    const CompressSettings& settings);

}  // namespace bh
