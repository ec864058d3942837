#include "crypto/RandomBytes.h"

#include <atomic>
#include <cerrno>

#include <sys/random.h>

#include "crypto/SecureWipe.h"

namespace bh {
namespace {

// Read and written whole, so any thread may call RandomBytes while a test
// swaps the source.
std::atomic<RandomSource> g_source{&SystemRandomSource};

}  // namespace

bool SystemRandomSource(void* buffer, size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t filled = 0;
  // getrandom may return fewer bytes than asked for large requests or when a
  // signal arrives; both are retried. Flags 0 blocks only until the kernel's
  // pool has been seeded once after boot.
  while (filled < count) {
    const ssize_t got = getrandom(out + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return false;
    filled += static_cast<size_t>(got);
  }
  return true;
}

RandomSource SetRandomSource(RandomSource source) {
  return g_source.exchange(source != nullptr ? source : &SystemRandomSource);
}

std::string RandomBytes(uint32_t count) {
  if (count == 0) return {};
  std::string bytes(count, '\0');
  const RandomSource source = g_source.load();
  if (!source(bytes.data(), bytes.size())) {
    // Whatever the source left behind must not be mistaken for output.
    WipeMemory(bytes.data(), bytes.size());
    throw RandomSourceException("system random source failed");
  }
  return bytes;
}

}  // namespace bh
