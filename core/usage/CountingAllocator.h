#pragma once
// The program's global operator new and delete. Normally thin wrappers over
// malloc and free; two marker files beside the executable change the block
// layout for the life of the process:
//   "enable_memory_profiling.txt": every block carries a header with its size
//     and the allocating thread's usage tag, and live bytes and blocks are
//     kept per usage slot;
//   "enable_memory_checks.txt": the same, plus guard bytes and fill patterns
//     that are checked when the block is released; a damaged guard makes the
//     process crash with a crash report.
// The mode is decided by the first call of the allocator, not by a static
// initialiser: the C++ library allocates before any of ours run, and a block
// must be released under the layout it was made with.
//
// Layouts (p is what the caller gets; size 0 is allocated as 1 byte):
//   plain     malloc(n)                          p = block
//   headers   malloc(n + 16): header, 8 unused   p = block + 16
//   checks    malloc(n + 20): header, 8 x 0xFC, user bytes (0xCD), 4 x 0xFD
//                                                p = block + 16
// Sixteen bytes before p keep p 16-aligned, as operator new must be on
// x86-64. The header is 8 little-endian bytes: size bits 0-31, bits 32-47,
// usage category, usage subcategory.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/usage/UsageCounters.h"

namespace bh {

enum class AllocatorMode : uint8_t { Plain = 1, Headers = 2, Checks = 3 };

inline constexpr char kMemoryProfilingMarker[] = "enable_memory_profiling.txt";
inline constexpr char kMemoryChecksMarker[] = "enable_memory_checks.txt";

// Bytes between the block start and the caller's pointer in the header modes.
constexpr size_t kBlockLead = 16;
// Bytes after the user bytes in checks mode.
constexpr size_t kBlockTailGuard = 4;
// What each block adds to the live-bytes figures beyond its size, whatever
// the mode: the figure the memory graphs are calibrated to.
constexpr uint64_t kLiveBlockOverhead = 20;
// Fill patterns of checks mode.
constexpr uint8_t kLeadGuardByte = 0xFC;
constexpr uint8_t kTailGuardByte = 0xFD;
constexpr uint8_t kFreshFillByte = 0xCD;
constexpr uint8_t kReleasedFillByte = 0xDD;
// The header keeps 48 bits of size.
constexpr uint64_t kMaxHeaderSize = (uint64_t(1) << 48) - 1;

// Per usage slot. The since-sample tables change only while usage counting
// is on; the live tables whenever blocks carry headers.
struct AllocationCounters {
  UsageTable bytesSinceSample;
  UsageTable allocationsSinceSample;
  UsageTable liveBytes;
  UsageTable peakLiveBytes;
  UsageTable liveBlocks;
  UsageTable peakLiveBlocks;
};
extern AllocationCounters gAllocationCounters;

// The size of the last request that failed, 0 until one does. Read by the
// out-of-memory handling and printed in crash reports.
extern std::atomic<uint64_t> LastFailedAllocationSize;

// The mode, deciding it from the marker files if no allocation has yet.
AllocatorMode GetAllocatorMode() noexcept;

// The allocator itself; operator new and delete forward here.
void* CountedAllocate(size_t size);                   // throws std::bad_alloc
void* CountedAllocateOrNull(size_t size) noexcept;   // null on failure
void CountedRelease(void* p) noexcept;

// The header of a block of a header mode, as one 64-bit little-endian word.
uint64_t BlockHeaderWord(const void* p) noexcept;

}  // namespace bh
