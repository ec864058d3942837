#include "platform/CrashSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

namespace bh::platform {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kAltStackSize = 64 * 1024;

std::atomic<CrashCallback> gCallback{nullptr};
struct sigaction gPrevious[sizeof kCrashSignals / sizeof kCrashSignals[0]];

size_t IndexOf(int signo) {
  for (size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
    if (kCrashSignals[i] == signo) return i;
  }
  return 0;
}

// Hands the signal to whatever handled it before us: a previous handler is
// called directly; otherwise the default action is restored and the signal
// raised again, to be delivered when this handler returns.
void PassOn(int signo, siginfo_t* info, void* machineContext) {
  const struct sigaction& previous = gPrevious[IndexOf(signo)];
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) {
      previous.sa_sigaction(signo, info, machineContext);
      return;
    }
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signo);
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signo, &fallback, nullptr);
  raise(signo);
}

void OnCrashSignal(int signo, siginfo_t* info, void* machineContext) {
  const int savedErrno = errno;
  if (CrashCallback callback = gCallback.load()) {
    CrashContext context;
    context.signal = signo;
    context.code = info ? info->si_code : 0;
    context.faultAddress = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    context.machineContext = machineContext;
    callback(context);
  }
  PassOn(signo, info, machineContext);
  errno = savedErrno;
}

// The thread's alternate stack, given back when the thread ends.
struct AltStack {
  void* memory = nullptr;
  ~AltStack() {
    if (!memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    std::free(memory);
  }
};
thread_local AltStack tAltStack;

}  // namespace

void PrepareCrashStack() noexcept {
  if (tAltStack.memory) return;
  void* memory = std::malloc(kAltStackSize);
  if (!memory) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kAltStackSize;
  stack.ss_flags = 0;
  if (sigaltstack(&stack, nullptr) != 0) {
    std::free(memory);
    return;
  }
  tAltStack.memory = memory;
}

void InstallCrashSignals(CrashCallback callback) {
  gCallback.store(callback);
  PrepareCrashStack();
  struct sigaction action {};
  action.sa_sigaction = OnCrashSignal;
  // Every fatal signal is blocked while one is handled: a second fault on
  // the same thread then ends the process instead of recursing.
  sigemptyset(&action.sa_mask);
  for (int signo : kCrashSignals) sigaddset(&action.sa_mask, signo);
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
    struct sigaction previous {};
    sigaction(kCrashSignals[i], &action, &previous);
    // Installing twice must not make us our own predecessor.
    if (!((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction == OnCrashSignal)) gPrevious[i] = previous;
  }
}

pid_t LaunchProcess(const char* program, const char* const argv[]) noexcept {
  // A plain clone without the library's fork handlers, which may take locks
  // that the crashed thread holds. The child only execs.
  const long pid = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
  if (pid < 0) return -1;
  if (pid == 0) {
    // The mask survives exec: the new process must not start with the fatal
    // signals blocked, or its own crash handler could never run.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(program, const_cast<char* const*>(argv), environ);
    _exit(127);
  }
  return pid_t(pid);
}

bool WriteAll(int fd, const void* data, size_t size) noexcept {
  const char* p = static_cast<const char*>(data);
  while (size) {
    const ssize_t written = write(fd, p, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    p += written;
    size -= size_t(written);
  }
  return true;
}

void SleepMilliseconds(uint32_t milliseconds) noexcept {
  timespec wait{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1'000'000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace bh::platform
