#include "image/png/PngChunk.h"

#include <cstring>
#include <limits>

#include "image/codec/Checksums.h"
#include "image/codec/CodecBuffer.h"

namespace bh {

uint32_t PngChunkLength(const uint8_t* chunk) {
  return uint32_t(chunk[0]) << 24 | uint32_t(chunk[1]) << 16 | uint32_t(chunk[2]) << 8 | chunk[3];
}

bool PngChunkTypeIs(const uint8_t* chunk, const char* type) { return std::memcmp(chunk + 4, type, 4) == 0; }

bool PngChunkCrcWrong(const uint8_t* chunk) {
  const uint32_t length = PngChunkLength(chunk);
  const uint32_t stored = PngChunkLength(chunk + 8 + length);
  return PngCrc32(chunk + 4, size_t(length) + 4) != stored;
}

void PngChunkGenerateCrc(uint8_t* chunk) {
  const uint32_t length = PngChunkLength(chunk);
  const uint32_t crc = PngCrc32(chunk + 4, size_t(length) + 4);
  uint8_t* p = chunk + 8 + length;
  p[0] = uint8_t(crc >> 24);
  p[1] = uint8_t(crc >> 16);
  p[2] = uint8_t(crc >> 8);
  p[3] = uint8_t(crc);
}

size_t PngChunkNext(const uint8_t* data, size_t size, size_t pos) {
  if (pos >= size || size - pos < 12) return size;
  if (size - pos >= 8 && std::memcmp(data + pos, kPngSignature, 8) == 0) return pos + 8;
  const size_t total = size_t(PngChunkLength(data + pos)) + 12;
  if (total > size - pos) return size;
  return pos + total;
}

size_t PngChunkFind(const uint8_t* data, size_t pos, size_t end, const char* type) {
  while (pos < end && end - pos >= 12) {
    if (PngChunkTypeIs(data + pos, type)) return pos;
    const size_t next = PngChunkNext(data, end, pos);
    if (next <= pos) break;
    pos = next;
  }
  return end;
}

unsigned PngChunkAppend(CodecBuffer& out, const uint8_t* chunk) {
  const size_t length = PngChunkLength(chunk);
  if (length > std::numeric_limits<size_t>::max() - 12) return 77;
  return out.Append(chunk, length + 12) ? 0 : 83;
}

unsigned PngChunkCreate(CodecBuffer& out, size_t length, const char* type, const uint8_t* data) {
  if (length > 0x7fffffffu || length + 12 > std::numeric_limits<size_t>::max() - out.Size()) return 77;
  const size_t start = out.Size();
  if (!out.Resize(start + length + 12)) return 83;
  uint8_t* chunk = out.Data() + start;
  chunk[0] = uint8_t(length >> 24);
  chunk[1] = uint8_t(length >> 16);
  chunk[2] = uint8_t(length >> 8);
  chunk[3] = uint8_t(length);
  std::memcpy(chunk + 4, type, 4);
  if (length) std::memcpy(chunk + 8, data, length);
  PngChunkGenerateCrc(chunk);
  return 0;
}

}  // namespace bh
