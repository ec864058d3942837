#pragma once
// The machine part of a crash report: a small dump of the crashed process in
// a format of our own, written from inside the signal handler with fixed
// buffers and system calls only.
//
// Layout, all numbers little-endian:
//   8 bytes  magic "BHDUMP" followed by the format version (0x00 0x01)
//   records, each: type (4 bytes), reserved 0 (4 bytes), length (8 bytes),
//   then `length` bytes of content; the last record has type 0 and length 0.
// Record types:
//   1 crash: signal, si_code (4 bytes each), process id, thread id (4 bytes
//     each), fault address, wall time in seconds since 1970 (8 bytes each)
//   2 registers: the general registers of the crashed thread as 8-byte
//     words, in the order of the machine's signal context (x86-64: the
//     gregset_t order; aarch64: x0 to x30, sp, pc, pstate)
//   3 stack: the address of the first byte (8 bytes), then the bytes from
//     the crashed thread's stack pointer up, as far as they can be read (at
//     most 64 KiB)
//   4 maps: the text of /proc/self/maps
#include <cstdint>

#include "platform/CrashSignals.h"

namespace bh::platform {

inline constexpr char kCrashDumpMagic[8] = {'B', 'H', 'D', 'U', 'M', 'P', 0, 1};

enum class CrashDumpRecord : uint32_t { End = 0, Crash = 1, Registers = 2, Stack = 3, Maps = 4 };

// Writes the dump at the file position of `fd`; false when a write failed.
bool WriteCrashDump(int fd, const CrashContext& context) noexcept;

}  // namespace bh::platform
