#pragma once
// The system's one source of unpredictable bytes: salts, keys, nonces and
// tokens. The bytes come from the kernel's generator (getrandom). There is no
// fallback to a seeded generator: when the kernel cannot deliver, the caller's
// operation is aborted with RandomSourceException rather than handed bytes an
// attacker could predict.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Exception.h"

namespace bh {

class RandomSourceException : public Exception {
 public:
  using Exception::Exception;
};

// Exactly `count` bytes. A count of 0 gives the empty string without asking
// the source. Throws RandomSourceException when the source fails. Any thread.
std::string RandomBytes(uint32_t count);

// Fills `count` bytes at `buffer`; false when the source cannot.
using RandomSource = bool (*)(void* buffer, size_t count);

// The kernel source that RandomBytes uses unless a test replaced it.
bool SystemRandomSource(void* buffer, size_t count);

// Replaces the source (null restores the kernel's) and returns the one in use
// before. A seam for tests that must see a failing source; the production
// code never calls it.
RandomSource SetRandomSource(RandomSource source);

}  // namespace bh
