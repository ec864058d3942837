#include "core/app/CrashSlots.h"

#include <algorithm>
#include <cstring>

namespace bh {

constinit std::atomic<uint64_t> CrashNumbers[kCrashSlotCount] = {};
constinit CrashStringSlot CrashStrings[kCrashSlotCount];

CrashStringSlot& CrashStringSlot::operator=(std::string_view text) noexcept {
  const size_t length = std::min(text.size(), kCapacity);
  // Shorten first so that a reader never sees a length beyond the bytes
  // already written.
  length_.store(0, std::memory_order_release);
  if (length) std::memcpy(text_, text.data(), length);
  length_.store(uint32_t(length), std::memory_order_release);
  return *this;
}

std::string_view CrashStringSlot::View() const noexcept {
  const uint32_t length = length_.load(std::memory_order_acquire);
  return std::string_view(text_, std::min<size_t>(length, kCapacity));
}

// The undefined-behaviour checker would stop the process itself at this
// store; here the fault is the point.
__attribute__((no_sanitize("undefined"))) void ForceCrash() noexcept {
  // The address goes through a volatile so that the compiler can neither
  // prove the store invalid nor turn it into a trap instruction: the fault
  // must be the access violation the crash handler expects.
  static volatile uintptr_t address = 0;
  *reinterpret_cast<volatile int*>(address) = 0;
  __builtin_trap();
}

}  // namespace bh
