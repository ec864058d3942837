#pragma once
// Decompression of deflate data (RFC 1951) and of the zlib container
// (RFC 1950) for the PNG codec. The whole output stays in memory and serves as
// the history window. Every operation returns 0 or an error number and never
// throws.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bh {

class CodecBuffer;

struct DecompressSettings {
  bool skipAdlerCheck = false;   // do not check the zlib trailer
  bool skipLengthCheck = false;  // do not check LEN against NLEN of stored blocks
  size_t outputLimit = 0;        // 0 = none; else a longer output fails with 109
};

// Decodes raw deflate data, appending to `out`.
unsigned PngInflate(CodecBuffer& out, const uint8_t* in, size_t size,
                    const DecompressSettings& settings = {});

// Checks the zlib header, inflates the data after it and checks the Adler-32
// trailer. Appends to `out`; presizing its capacity avoids reallocation.
unsigned PngZlibDecompress(CodecBuffer& out, const uint8_t* in, size_t size,
                           const DecompressSettings& settings = {});

// Same over a block from the C allocator: `*out` (may be null) holds `*outSize`
// bytes of existing content, to which the output is appended.
unsigned PngZlibDecompress(uint8_t** out, size_t* outSize, const uint8_t* in, size_t size,
                           const DecompressSettings& settings = {});

// Append the decompressed bytes to `out`, also what was decoded before an error.
unsigned PngZlibDecompress(std::vector<uint8_t>& out, const uint8_t* in, size_t size,
                           const DecompressSettings& settings = {});
unsigned PngZlibDecompress(std::vector<uint8_t>& out, const std::vector<uint8_t>& in,
                           const DecompressSettings& settings = {});

}  // namespace bh
