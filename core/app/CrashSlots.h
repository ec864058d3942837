#pragma once
// What components record about their current work for a crash report: sixteen
// numbers and sixteen texts, printed in every report. Each slot belongs to
// one component by convention, which assigns it whenever its state changes:
//   CrashNumbers[0] = UnixTimeNow();
//   CrashStrings[0] = requestText;
// The crash handler reads them from a signal handler, so they are plain
// storage that reading can never trip over: numbers are atomics and texts are
// fixed buffers (a longer text is cut) whose length is published last.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bh {

constexpr size_t kCrashSlotCount = 16;

// The slot pair of the last request a site started to log: its target (with
// secret parameters masked) and the Unix time it arrived.
constexpr size_t kLastRequestCrashSlot = 1;

class CrashStringSlot {
 public:
  static constexpr size_t kCapacity = 1000;

  constexpr CrashStringSlot() = default;
  CrashStringSlot(const CrashStringSlot&) = delete;
  // Keeps the first kCapacity bytes of `text`.
  CrashStringSlot& operator=(std::string_view text) noexcept;
  // A view of the stored bytes; a writer on another thread may change them
  // meanwhile, which can mix two texts but never reads outside the buffer.
  std::string_view View() const noexcept;
  void Clear() noexcept { length_.store(0, std::memory_order_release); }

 private:
  char text_[kCapacity] = {};
  std::atomic<uint32_t> length_{0};
};

extern std::atomic<uint64_t> CrashNumbers[kCrashSlotCount];
extern CrashStringSlot CrashStrings[kCrashSlotCount];

// Makes the process fault at once by writing to address 0, so that the crash
// handler writes a report and restarts the program.
[[noreturn]] void ForceCrash() noexcept;

}  // namespace bh
