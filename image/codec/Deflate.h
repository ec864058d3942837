#pragma once
// Compression into deflate data (RFC 1951) and the zlib container (RFC 1950)
// for the PNG codec. Every operation returns 0 or an error number and never
// throws.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bh {

class CodecBuffer;

struct CompressSettings {
  unsigned blockType = 2;     // 0 stored, 1 fixed codes, 2 dynamic codes
  bool useLz77 = true;        // off: every byte is sent as a literal
  unsigned windowSize = 2048; // power of two, at most 32768
  unsigned minMatch = 3;      // shorter matches are sent as literals
  unsigned niceMatch = 128;   // a match this long ends the search (at most 258)
  bool lazyMatching = true;
};

// Appends the deflate data of the input to `out`.
unsigned PngDeflate(CodecBuffer& out, const uint8_t* in, size_t size, const CompressSettings& settings = {});
// Same, appending to a block from the C allocator holding `*outSize` bytes.
unsigned PngDeflate(uint8_t** out, size_t* outSize, const uint8_t* in, size_t size,
                    const CompressSettings& settings = {});

// Appends the zlib stream: 0x78 0x01, the deflate data, the big-endian
// Adler-32 of the input.
unsigned PngZlibCompress(CodecBuffer& out, const uint8_t* in, size_t size, const CompressSettings& settings = {});
// Same into a new block from the C allocator (null when nothing was written).
unsigned PngZlibCompress(uint8_t** out, size_t* outSize, const uint8_t* in, size_t size,
                         const CompressSettings& settings = {});
unsigned PngZlibCompress(std::vector<uint8_t>& out, const uint8_t* in, size_t size,
                         const CompressSettings& settings = {});
unsigned PngZlibCompress(std::vector<uint8_t>& out, const std::vector<uint8_t>& in,
                         const CompressSettings& settings = {});

// Length-limited code lengths for `count` symbols from their frequencies
// (boundary package-merge); `lengths` is resized to `count`. Returns 80 when
// the count is 0 or above 2^maxBits.
unsigned PngHuffmanCodeLengths(std::vector<unsigned>& lengths, const unsigned* frequencies, size_t count,
                               unsigned maxBits);

}  // namespace bh
