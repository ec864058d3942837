#pragma once
// The fatal signals as one path: SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT
// reach one callback, which runs inside the signal handler on an alternate
// stack (so that a stack overflow can still be reported). Everything the
// callback does must be async-signal-safe: fixed buffers and system calls.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace bh::platform {

struct CrashContext {
  int signal = 0;
  int code = 0;                // si_code
  uintptr_t faultAddress = 0;  // si_addr
  const void* machineContext = nullptr;  // the handler's ucontext_t
};

// Returns when it declines the crash: the handling the signal had before
// (another handler, or the default action) then takes over.
using CrashCallback = void (*)(const CrashContext& context);

void InstallCrashSignals(CrashCallback callback);
// Gives the calling thread an alternate signal stack if it has none; each
// thread that should report its own stack overflow needs one. Every thread
// the program starts calls it first thing.
void PrepareCrashStack() noexcept;

// Starts `program` with `argv` (null-terminated) and the current environment
// as a new process, with every signal unblocked; does not wait for it. Safe
// inside the signal handler: no fork handlers run. Returns the child's id, or
// -1 when no process could be created (a failed exec ends the child with
// status 127).
pid_t LaunchProcess(const char* program, const char* const argv[]) noexcept;

// Writes all of `data`, retrying after interruptions; false on any error.
bool WriteAll(int fd, const void* data, size_t size) noexcept;
// Waits `milliseconds`, resuming after interruptions.
void SleepMilliseconds(uint32_t milliseconds) noexcept;

}  // namespace bh::platform
