#include "base/misc/Random.h"

#include <cstdlib>
#include <mutex>
#include <random>

#include "base/text/HexEncode.h"
#include "core/time/Clock.h"

namespace bh {

namespace {

template <typename Engine>
struct Guarded {
  std::mutex mutex;
  Engine engine;  // starts with the standard default seed

  typename Engine::result_type Draw() {
    std::lock_guard lock(mutex);
    return engine();
  }
  void Seed(typename Engine::result_type seed) {
    std::lock_guard lock(mutex);
    engine.seed(seed);
  }
};

// Function-local statics so that a static initialiser elsewhere that draws
// early still finds constructed generators.
Guarded<std::mt19937_64>& Shared() {
  static Guarded<std::mt19937_64> g;
  return g;
}
Guarded<std::mt19937_64>& Engine64() {
  static Guarded<std::mt19937_64> g;
  return g;
}
Guarded<std::mt19937>& Engine32() {
  static Guarded<std::mt19937> g;
  return g;
}

[[maybe_unused]] const bool g_seeded = (SeedRandomEngines(), true);

}  // namespace

SharedRandomEngine::result_type SharedRandomEngine::operator()() { return Shared().Draw(); }

uint32_t Random32() { return Engine32().Draw(); }
uint64_t Random64() { return Engine64().Draw(); }

std::string PseudoRandomBytes(size_t count) {
  std::string out;
  out.reserve(count);
  auto& g = Engine32();
  std::lock_guard lock(g.mutex);
  for (size_t i = 0; i < count; ++i) out.push_back(static_cast<char>(g.engine() & 0xFF));
  return out;
}

std::string RandomHexWords(size_t sizeHint) {
  // rand() is locked inside the C library.
  const size_t words = static_cast<size_t>(std::rand()) % (sizeHint / 12 + 2);
  std::string out;
  for (size_t i = 0; i < words; ++i) {
    if (i) out.push_back(' ');
    out += HexEncode(PseudoRandomBytes(static_cast<size_t>(std::rand() % 20 + 2)));
  }
  return out;
}

void SeedRandomEngines() {
  std::random_device device;
  auto draw = [&device] { return static_cast<uint32_t>(device()); };
  // Runs from a static initialiser too: the clocks need nothing constructed.
  std::srand(static_cast<unsigned>(static_cast<uint32_t>(UnixTimeMillisecondsNow()) ^
                                    static_cast<uint32_t>(MonotonicNanoseconds()) ^ draw()));
  Shared().Seed(uint64_t(draw()) ^ MonotonicNanoseconds());
  Engine32().Seed(draw() ^ static_cast<uint32_t>(MonotonicNanoseconds()));
  Engine64().Seed(uint64_t(draw()) ^ MonotonicNanoseconds());
}

void SeedRandomEnginesForTesting(uint64_t seed) {
  std::srand(static_cast<unsigned>(seed));
  Shared().Seed(seed);
  Engine32().Seed(static_cast<uint32_t>(seed));
  Engine64().Seed(seed);
}

}  // namespace bh
