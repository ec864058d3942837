#pragma once
// PNG chunks in place in a buffer: 4-byte big-endian data length, 4-byte
// type, the data, and a CRC-32 over type and data.
#include <cstddef>
#include <cstdint>

namespace bh {

class CodecBuffer;

inline constexpr uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

uint32_t PngChunkLength(const uint8_t* chunk);
bool PngChunkTypeIs(const uint8_t* chunk, const char* type);
// Bit 5 of the first type byte: the chunk may be skipped when unknown.
inline bool PngChunkIsAncillary(const uint8_t* chunk) { return (chunk[4] & 32) != 0; }
inline const uint8_t* PngChunkData(const uint8_t* chunk) { return chunk + 8; }
// Whether the stored CRC differs from the one computed over type and data.
bool PngChunkCrcWrong(const uint8_t* chunk);
// Writes the CRC over type and data into the chunk's last four bytes.
void PngChunkGenerateCrc(uint8_t* chunk);

// Offset of the chunk after the one at `pos`: pos + 12 + length, or `size`
// when fewer than 12 bytes remain or the length would overflow. A PNG
// signature at `pos` is stepped over as 8 bytes.
size_t PngChunkNext(const uint8_t* data, size_t size, size_t pos);
// Offset of the first chunk of `type` in [pos, end), or `end`.
size_t PngChunkFind(const uint8_t* data, size_t pos, size_t end, const char* type);

// Appends a whole chunk (header, data, CRC): 0, 77 when the size overflows, 83.
unsigned PngChunkAppend(CodecBuffer& out, const uint8_t* chunk);
// Appends a new chunk with its CRC: 0, 77 when the size overflows, 83.
unsigned PngChunkCreate(CodecBuffer& out, size_t length, const char* type, const uint8_t* data);

}  // namespace bh
