#pragma once
// Digests and random bytes used by the curve code. Kept behind this one small
// header so that the curve code does not depend on how they are provided.
#include <cstddef>
#include <cstdint>
#include <string>

namespace bh::curve {

// SHA-512 of the concatenation of up to three byte ranges.
void Sha512Parts(uint8_t out[64], const void* a, size_t alen, const void* b = nullptr, size_t blen = 0,
                 const void* c = nullptr, size_t clen = 0);
std::string Sha256Bytes(const void* data, size_t len);
std::string Sha3_256Bytes(const void* data, size_t len);

// Fills the buffer from the system's generator; false when it failed.
bool FillRandom(void* out, size_t len);
// n unpredictable bytes; aborts the process when the system generator fails,
// since no secret may be made from anything weaker.
std::string RandomByteString(size_t n);

}  // namespace bh::curve
