#include "platform/TerminationSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <unistd.h>

#include "platform/MessageQueue.h"

namespace bh::platform {
namespace {

// Lock-free atomics only: they are touched from the signal handler.
std::atomic<int> gPending{0};
std::atomic<int> gWakeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void OnTerminationSignal(int signo) {
  const int savedErrno = errno;
  gPending.store(signo);
  const int fd = gWakeFd.load();
  if (fd >= 0) {
    const uint64_t one = 1;
    ssize_t written = write(fd, &one, sizeof one);
    (void)written;
  }
  errno = savedErrno;
}

void SetAction(int signo, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signo, &action, nullptr);
}

}  // namespace

void WatchTerminationSignals(MessageQueue& queue, WindowHandle window, uint32_t messageId) {
  queue.SetSignalMessage(window, messageId);
  gWakeFd.store(queue.WakeDescriptor());
  SetAction(SIGTERM, OnTerminationSignal);
  SetAction(SIGINT, OnTerminationSignal);
}

void StopWatchingTerminationSignals(MessageQueue& queue) {
  SetAction(SIGTERM, SIG_DFL);
  SetAction(SIGINT, SIG_DFL);
  gWakeFd.store(-1);
  queue.SetSignalMessage(0, 0);
}

bool HasPendingTerminationSignal() { return gPending.load() != 0; }

int TakePendingTerminationSignal() { return gPending.exchange(0); }

}  // namespace bh::platform
