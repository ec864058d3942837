#include "core/usage/CountingAllocator.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "core/app/CrashSlots.h"

namespace bh {

constinit AllocationCounters gAllocationCounters{};
constinit std::atomic<uint64_t> LastFailedAllocationSize{0};

namespace {

// 0 until the first allocation has looked at the marker files.
constinit std::atomic<uint8_t> gMode{0};

// Whether the marker `name` is a file beside the executable. Runs inside the
// first allocation, so it uses fixed buffers and system calls only.
bool MarkerPresent(const char* name) noexcept {
  char path[8192];
  const ssize_t length = readlink("/proc/self/exe", path, 4096);
  if (length <= 0 || length >= 4096) return false;
  size_t folderEnd = 0;
  for (ssize_t i = length; i > 0; --i) {
    if (path[i - 1] == '/') {
      folderEnd = size_t(i - 1);
      break;
    }
  }
  path[folderEnd] = '/';
  const size_t nameLength = std::strlen(name);
  std::memcpy(path + folderEnd + 1, name, nameLength + 1);
  struct stat status;
  return stat(path, &status) == 0 && !S_ISDIR(status.st_mode);
}

AllocatorMode DecideMode() noexcept {
  AllocatorMode mode = AllocatorMode::Plain;
  if (MarkerPresent(kMemoryProfilingMarker)) mode = AllocatorMode::Headers;
  if (MarkerPresent(kMemoryChecksMarker)) mode = AllocatorMode::Checks;
  uint8_t expected = 0;
  // Two threads racing through the first allocation agree on whichever
  // decision was published first.
  if (!gMode.compare_exchange_strong(expected, uint8_t(mode), std::memory_order_acq_rel)) {
    return AllocatorMode(expected);
  }
  if (mode != AllocatorMode::Plain) SetUsageTagsOn(true);
  return mode;
}

inline AllocatorMode Mode() noexcept {
  const uint8_t mode = gMode.load(std::memory_order_acquire);
  return mode ? AllocatorMode(mode) : DecideMode();
}

void WriteHeader(uint8_t* block, uint64_t size, uint16_t tag) noexcept {
  const uint64_t word = (size & kMaxHeaderSize) | (uint64_t(tag & 0xFF) << 48) | (uint64_t(tag >> 8) << 56);
  for (int i = 0; i < 8; ++i) block[i] = uint8_t(word >> (8 * i));
}

uint64_t ReadHeader(const uint8_t* block) noexcept {
  uint64_t word = 0;
  for (int i = 0; i < 8; ++i) word |= uint64_t(block[i]) << (8 * i);
  return word;
}

bool GuardsIntact(const uint8_t* block, uint64_t size) noexcept {
  for (size_t i = 8; i < kBlockLead; ++i) {
    if (block[i] != kLeadGuardByte) return false;
  }
  const uint8_t* tail = block + kBlockLead + size;
  for (size_t i = 0; i < kBlockTailGuard; ++i) {
    if (tail[i] != kTailGuardByte) return false;
  }
  return true;
}

void* Allocate(size_t size) noexcept {
  const AllocatorMode mode = Mode();
  if (UsageCountingOn()) {
    const UsageSlots slots = ChargeSlotsOfTag(GetUsageTag());
    AddToSlots(gAllocationCounters.bytesSinceSample, slots, size);
    AddToSlots(gAllocationCounters.allocationsSinceSample, slots, 1);
  }
  const size_t n = size ? size : 1;
  if (mode == AllocatorMode::Plain) return std::malloc(n);

  const bool checks = mode == AllocatorMode::Checks;
  const size_t overhead = checks ? kBlockLead + kBlockTailGuard : kBlockLead;
  if (size > kMaxHeaderSize || n > SIZE_MAX - overhead) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(n + overhead));
  if (!block) return nullptr;
  uint8_t* p = block + kBlockLead;
  if (checks) {
    std::memset(block + 8, kLeadGuardByte, 8);
    if (size) std::memset(p, kFreshFillByte, size);
    std::memset(p + size, kTailGuardByte, kBlockTailGuard);
  }
  const uint16_t tag = GetUsageTag();
  const UsageSlots slots = ChargeSlotsOfTag(tag);
  for (uint8_t i = 0; i < slots.count; ++i) {
    const uint8_t slot = slots.slot[i];
    const uint64_t bytes =
        gAllocationCounters.liveBytes[slot].fetch_add(size + kLiveBlockOverhead, std::memory_order_relaxed) + size +
        kLiveBlockOverhead;
    RaisePeak(gAllocationCounters.peakLiveBytes[slot], bytes);
    const uint64_t blocks = gAllocationCounters.liveBlocks[slot].fetch_add(1, std::memory_order_relaxed) + 1;
    RaisePeak(gAllocationCounters.peakLiveBlocks[slot], blocks);
  }
  WriteHeader(block, size, tag);
  return p;
}

}  // namespace

AllocatorMode GetAllocatorMode() noexcept { return Mode(); }

void* CountedAllocateOrNull(size_t size) noexcept {
  void* p = Allocate(size);
  if (!p) LastFailedAllocationSize.store(size, std::memory_order_relaxed);
  return p;
}

void* CountedAllocate(size_t size) {
  void* p = CountedAllocateOrNull(size);
  // No new-handler loop and no retry: the out-of-memory handling decides.
  if (!p) throw std::bad_alloc();
  return p;
}

void CountedRelease(void* p) noexcept {
  const uint8_t mode = gMode.load(std::memory_order_acquire);
  // Undecided means nothing was ever allocated here, so the block is not ours
  // to look into either.
  if (!p || mode == 0 || AllocatorMode(mode) == AllocatorMode::Plain) {
    std::free(p);
    return;
  }
  uint8_t* block = static_cast<uint8_t*>(p) - kBlockLead;
  const uint64_t header = ReadHeader(block);
  const uint64_t size = header & kMaxHeaderSize;
  if (AllocatorMode(mode) == AllocatorMode::Checks) {
    if (!GuardsIntact(block, size)) {
      // The block stays as it is, for the report and whatever reads it.
      CrashNumbers[0].store(header, std::memory_order_relaxed);
      ForceCrash();
    }
    std::memset(block, kReleasedFillByte, size + kLiveBlockOverhead);
  }
  const UsageSlots slots = ChargeSlots(uint8_t(header >> 48), uint8_t(header >> 56));
  SubtractFromSlots(gAllocationCounters.liveBytes, slots, size + kLiveBlockOverhead);
  SubtractFromSlots(gAllocationCounters.liveBlocks, slots, 1);
  std::free(block);
}

uint64_t BlockHeaderWord(const void* p) noexcept {
  return ReadHeader(static_cast<const uint8_t*>(p) - kBlockLead);
}

}  // namespace bh

// The global forms. The aligned forms stay with the C++ library: they use
// their own allocation and release, which never meet these.
void* operator new(size_t size) { return bh::CountedAllocate(size); }
void* operator new[](size_t size) { return bh::CountedAllocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return bh::CountedAllocateOrNull(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return bh::CountedAllocateOrNull(size); }
void operator delete(void* p) noexcept { bh::CountedRelease(p); }
void operator delete[](void* p) noexcept { bh::CountedRelease(p); }
void operator delete(void* p, size_t) noexcept { bh::CountedRelease(p); }
void operator delete[](void* p, size_t) noexcept { bh::CountedRelease(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { bh::CountedRelease(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { bh::CountedRelease(p); }
