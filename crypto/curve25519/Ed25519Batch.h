#pragma once
// Verification of many Ed25519 signatures at once: one random linear
// combination per chunk of up to 64 signatures, with single verification of
// each signature of a chunk whose combination does not check out.
#include <cstddef>
#include <cstdint>

namespace bh {

enum Ed25519BatchResult : int {
  kEd25519BatchSomeInvalid = 1,     // at least one signature is invalid
  kEd25519BatchFellBack = 2,        // a chunk's combined equation failed
};

// messages[i] with lengths[i], publicKeys[i] (32 bytes) and signatures[i]
// (64 bytes, R || S); valid[i] becomes 1 or 0. Returns 0 when all are valid,
// else a combination of the Ed25519BatchResult bits. Accepts exactly the
// signatures that Ed25519VerifyRaw accepts (S at or above L is refused).
int Ed25519VerifyBatch(const uint8_t* const* messages, const size_t* lengths, const uint8_t* const* publicKeys,
                       const uint8_t* const* signatures, size_t n, int* valid);

}  // namespace bh
