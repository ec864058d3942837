#pragma once
// Checksums of the zlib container (Adler-32, RFC 1950) and of PNG chunks
// (CRC-32 with the ISO 3309 polynomial).
#include <cstddef>
#include <cstdint>

namespace bh {

// Adler-32 of `size` bytes, starting from `adler` (1 for a fresh sum).
uint32_t Adler32(const uint8_t* data, size_t size, uint32_t adler = 1);

// CRC-32 as PNG uses it: initial value and final inversion all ones.
uint32_t PngCrc32(const uint8_t* data, size_t size);

}  // namespace bh
