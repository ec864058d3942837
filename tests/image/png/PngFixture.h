#pragma once
// Builds PNG files for tests without the codec under test: chunks with
// zlib's CRC-32 and IDAT data compressed by zlib.
#include <cstdint>
#include <string>
#include <vector>

namespace bh::test {

using Bytes = std::vector<uint8_t>;

struct Chunk {
  std::string type;
  Bytes data;
};

Bytes ChunkBytes(const Chunk& chunk, bool corruptCrc = false);
Chunk Ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, uint8_t interlace = 0);
// Compresses the given scanlines (filter bytes included) with zlib.
Chunk Idat(const Bytes& scanlines, int level = 6);
// Scanlines of a non-interlaced image: filter 0 before each packed row.
Bytes PlainScanlines(const Bytes& raw, uint32_t width, uint32_t height, unsigned bitsPerPixel);
// Signature followed by the chunks, in order.
Bytes Png(const std::vector<Chunk>& chunks);
inline Chunk Iend() { return {"IEND", {}}; }

}  // namespace bh::test
