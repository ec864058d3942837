#pragma once
// The process-wide number of counted objects that have been constructed and
// whose destruction has not begun. It is a statistic for the memory report and
// orders nothing; the updates are atomic because objects die on any thread.
#include <atomic>
#include <cstdint>

namespace bh {

namespace detail {
inline std::atomic<uint32_t> gLiveObjectCount{0};
}  // namespace detail

inline void AddLiveObject() noexcept { detail::gLiveObjectCount.fetch_add(1, std::memory_order_relaxed); }
inline void RemoveLiveObject() noexcept { detail::gLiveObjectCount.fetch_sub(1, std::memory_order_relaxed); }

// The count widened to 64 bits, as the usage meters sample it.
inline uint64_t GetLiveObjectCount() noexcept {
  return detail::gLiveObjectCount.load(std::memory_order_relaxed);
}

}  // namespace bh
