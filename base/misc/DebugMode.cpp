#include "base/misc/DebugMode.h"

#include <atomic>

namespace bh {

namespace {
std::atomic<int32_t> g_debugMode{0};
}

void SetDebugMode(int32_t flag) { g_debugMode.store(flag, std::memory_order_relaxed); }
int32_t IsDebugMode() { return g_debugMode.load(std::memory_order_relaxed); }

}  // namespace bh
