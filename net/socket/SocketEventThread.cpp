#include "net/socket/SocketEventThread.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <unordered_map>

#include "core/app/Application.h"
#include "core/time/Sleep.h"

namespace bh {

struct SocketEventThread::Registry {
  // In creation order; threads go only at shutdown.
  std::vector<std::unique_ptr<SocketEventThread>> threads;
  std::unordered_map<int, SocketEventThread*> byHandle;
};

SocketEventThread::Registry& SocketEventThread::GetRegistry() {
  // Never destroyed: threads may still run while the process exits.
  static Registry* registry = new Registry();
  return *registry;
}

namespace {

uint32_t EpollMask(uint32_t enabled, uint32_t read, uint32_t write, uint32_t close) {
  uint32_t mask = EPOLLONESHOT;
  if (enabled & read) mask |= EPOLLIN;
  if (enabled & write) mask |= EPOLLOUT;
  if (enabled & close) mask |= EPOLLRDHUP;
  return mask;
}

// An edge-triggered watch asks for everything once; the registration's
// enabled events decide what is reported.
constexpr uint32_t kEdgeMask = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;

int PendingSocketError(int handle) {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

// Shutdown waits for registered sockets to go; shutdown hook key 9 then
// stops the threads late in the shutdown step.
const bool gHooksAdded = [] {
  AddBusyCheck([] { return SocketEventThread::SocketsBusyCheck(); });
  AddShutdownHook(9, [] { SocketEventThread::StopSocketEventThreads(); });
  return true;
}();

}  // namespace

SocketEventThread::SocketEventThread() = default;

SocketEventThread::~SocketEventThread() {
  Stop();
  if (epoll_ >= 0) close(epoll_);
  if (wake_ >= 0) close(wake_);
}

bool SocketEventThread::AddSocket(int handle, SocketEventHandler* handler) {
  Registry& registry = GetRegistry();
  // A descriptor registered again starts afresh with its new handler.
  if (registry.byHandle.count(handle)) RemoveSocket(handle);
  SocketEventThread* thread = nullptr;
  for (const auto& candidate : registry.threads) {
    if (candidate->sockets_.size() <= kMaxSocketsPerThread) {
      thread = candidate.get();
      break;
    }
  }
  if (!thread) {
    registry.threads.push_back(std::unique_ptr<SocketEventThread>(new SocketEventThread()));
    thread = registry.threads.back().get();
  }
  if (!thread->Add(handle, handler)) return false;
  registry.byHandle[handle] = thread;
  return true;
}

void SocketEventThread::RemoveSocket(int handle) {
  Registry& registry = GetRegistry();
  auto it = registry.byHandle.find(handle);
  if (it == registry.byHandle.end()) return;
  it->second->Remove(handle);
  registry.byHandle.erase(it);
}

void SocketEventThread::EnableRead(int handle, ReceiveLeft left) {
  Registry& registry = GetRegistry();
  auto it = registry.byHandle.find(handle);
  if (it != registry.byHandle.end()) it->second->Enable(handle, kRead, left);
}

void SocketEventThread::EnableWrite(int handle) {
  Registry& registry = GetRegistry();
  auto it = registry.byHandle.find(handle);
  if (it != registry.byHandle.end()) it->second->Enable(handle, kWrite, ReceiveLeft::Unknown);
}

bool SocketEventThread::SocketsBusyCheck() {
  for (const auto& thread : GetRegistry().threads) {
    if (thread->HandlerCount() != 0) return true;
  }
  return false;
}

void SocketEventThread::StopSocketEventThreads() {
  Registry& registry = GetRegistry();
  for (auto& thread : registry.threads) thread->Stop();
  registry.threads.clear();
  registry.byHandle.clear();
}

size_t SocketEventThread::ThreadCount() { return GetRegistry().threads.size(); }

size_t SocketEventThread::SocketCountOfThread(size_t index) {
  Registry& registry = GetRegistry();
  return index < registry.threads.size() ? registry.threads[index]->handlers_.size() : 0;
}

int SocketEventThread::ThreadIndexOf(int handle) {
  Registry& registry = GetRegistry();
  auto it = registry.byHandle.find(handle);
  if (it == registry.byHandle.end()) return -1;
  for (size_t i = 0; i < registry.threads.size(); ++i) {
    if (registry.threads[i].get() == it->second) return static_cast<int>(i);
  }
  return -1;
}

bool SocketEventThread::Add(int handle, SocketEventHandler* handler) {
  std::lock_guard entry(entryLock_);
  if (!sockets_.empty()) Wake();
  std::lock_guard dispatch(dispatchLock_);
  if (sockets_.empty()) {
    if (epoll_ < 0) epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (wake_ < 0) wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event wakeEvent{};
    wakeEvent.events = EPOLLIN;
    wakeEvent.data.u64 = 0;
    wakeEvent.data.fd = -1;
    if (epoll_ < 0 || wake_ < 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &wakeEvent) != 0) {
      handler->OnSocketError(neterr::kNetworkDown);
      return false;
    }
    sockets_.push_back(-1);
    queue_.Push(&runTask_);
  }

  Registration registration;
  registration.handler = handler;
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM) {
    int listening = 0;
    length = sizeof listening;
    if (getsockopt(handle, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening) {
      registration.kind = Kind::Listening;
      registration.enabled = kRead;
    } else {
      sockaddr_storage peer;
      socklen_t peerLength = sizeof peer;
      const bool connected = getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
      registration.kind = connected || errno != ENOTCONN ? Kind::Stream : Kind::Connecting;
      registration.enabled = kRead | kWrite | kClose;
      registration.edge = registration.kind == Kind::Stream;
    }
  } else {
    registration.kind = Kind::Datagram;
    registration.enabled = kRead | kWrite;
  }

  {
    std::lock_guard interest(interestLock_);
    epoll_event event{};
    event.events = registration.edge ? kEdgeMask : EpollMask(registration.enabled, kRead, kWrite, kClose);
    event.data.u64 = 0;
    event.data.fd = handle;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, handle, &event) != 0) {
      handler->OnSocketError(neterr::kNetworkDown);
      return false;
    }
    registration.armed = true;
  }
  sockets_.push_back(handle);
  handlers_[handle] = registration;
  return true;
}

void SocketEventThread::Remove(int handle) {
  std::lock_guard entry(entryLock_);
  Wake();
  std::lock_guard dispatch(dispatchLock_);
  if (handlers_.erase(handle) == 0) return;
  epoll_ctl(epoll_, EPOLL_CTL_DEL, handle, nullptr);
  for (size_t i = 1; i < sockets_.size(); ++i) {
    if (sockets_[i] == handle) {
      sockets_.erase(sockets_.begin() + static_cast<ptrdiff_t>(i));
      break;
    }
  }
}

void SocketEventThread::Enable(int handle, uint32_t events, ReceiveLeft left) {
  std::lock_guard interest(interestLock_);
  auto it = handlers_.find(handle);
  if (it == handlers_.end()) return;
  Registration& registration = it->second;
  const uint32_t before = registration.enabled;
  registration.enabled |= events;
  if (registration.edge) {
    const uint32_t missed = registration.missed & events;
    registration.missed &= ~events;
    // A receive that emptied the socket leaves nothing to report: data that
    // comes later makes an edge of its own, which the dispatch reports now
    // that read is enabled. Everything else (data that may be left, an edge
    // while read was disabled, whose data the receive may have taken, room
    // to write) needs epoll to look at the socket's present state, as the
    // one-shot watch does when it is armed again.
    if (events == kRead && left == ReceiveLeft::Nothing && !missed && before != 0) return;
    Arm(handle, registration);
    return;
  }
  // An armed descriptor whose events did not change needs no call; one
  // whose report is on its way is armed again by the dispatch with every
  // event enabled by then.
  if (registration.enabled != before || !registration.armed) Arm(handle, registration);
}

void SocketEventThread::Arm(int handle, Registration& registration) {
  epoll_event event{};
  event.events = registration.edge ? kEdgeMask : EpollMask(registration.enabled, kRead, kWrite, kClose);
  event.data.u64 = 0;
  event.data.fd = handle;
  if (epoll_ctl(epoll_, EPOLL_CTL_MOD, handle, &event) == 0) registration.armed = true;
}

size_t SocketEventThread::HandlerCount() {
  std::lock_guard entry(entryLock_);
  Wake();
  std::lock_guard dispatch(dispatchLock_);
  return handlers_.size();
}

void SocketEventThread::Stop() {
  {
    std::lock_guard entry(entryLock_);
    Wake();
    std::lock_guard dispatch(dispatchLock_);
    stopping_ = true;
  }
  queue_.Stop();
}

void SocketEventThread::Wake() {
  if (wake_ < 0) return;
  const uint64_t one = 1;
  ssize_t written;
  do {
    written = write(wake_, &one, sizeof one);
  } while (written < 0 && errno == EINTR);
}

void SocketEventThread::ResetWake() {
  uint64_t count;
  ssize_t got;
  do {
    got = read(wake_, &count, sizeof count);
  } while (got < 0 && errno == EINTR);
}

void SocketEventThread::Run() {
  epoll_event events[kMaxSocketsPerThread + 1];
  for (;;) {
    if (stopping_) return;
    // A registration or removal that holds the entry lock and has woken
    // this thread gets the dispatch lock first.
    { std::lock_guard entry(entryLock_); }
    std::unique_lock dispatch(dispatchLock_);
    for (;;) {
      if (stopping_) return;
      const int count = epoll_wait(epoll_, events, int(kMaxSocketsPerThread + 1), kWaitMilliseconds);
      if (stopping_) return;
      if (count < 0) {
        if (errno == EINTR) continue;
        SleepMilliseconds(kPauseMilliseconds);
        break;
      }
      bool woken = false;
      for (int i = 0; i < count; ++i) {
        if (events[i].data.fd == -1) {
          woken = true;
        } else {
          Dispatch(events[i].data.fd, events[i].events);
        }
      }
      if (woken) {
        // Let the registration or removal that woke the thread go first.
        ResetWake();
        break;
      }
    }
  }
}

void SocketEventThread::Dispatch(int handle, uint32_t revents) {
  enum class Call : uint8_t { Read, Write, Error };
  Call calls[3];
  int callCount = 0;
  int socketError = 0;
  SocketEventHandler* handler = nullptr;
  {
    std::lock_guard interest(interestLock_);
    auto it = handlers_.find(handle);
    // Removal deletes the descriptor from epoll under the dispatch lock, so
    // a report without a handler cannot come; one-shot arming keeps it from
    // repeating if it did.
    if (it == handlers_.end()) return;
    Registration& r = it->second;
    handler = r.handler;
    if (r.edge) {
      // Data while read is disabled is remembered for when it is enabled.
      if ((revents & EPOLLIN) && !(r.enabled & kRead)) r.missed |= kRead;
      // Nothing enabled: a one-shot watch would not be armed to see it.
      if (r.enabled == 0) return;
      // Only what a one-shot watch of the enabled events would report.
      revents &= EpollMask(r.enabled, kRead, kWrite, kClose) | EPOLLERR | EPOLLHUP;
    } else {
      r.armed = false;
    }
    const bool hangUp = revents & EPOLLHUP;
    if ((revents & EPOLLERR) || (r.kind == Kind::Connecting && (revents & (EPOLLOUT | EPOLLHUP)))) {
      socketError = PendingSocketError(handle);
    }
    bool done = false;
    if (r.kind == Kind::Connecting && (revents & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
      // The outcome of the connection attempt comes first.
      r.kind = Kind::Stream;
      if (socketError) {
        calls[callCount++] = Call::Error;
        r.enabled = 0;
        done = true;
      } else {
        calls[callCount++] = Call::Write;
        r.enabled &= ~kWrite;
      }
    }
    if (!done && r.kind == Kind::Listening) {
      done = true;
      if (socketError) {
        calls[callCount++] = Call::Error;
        r.enabled = 0;
      } else if ((revents & (EPOLLIN | EPOLLHUP)) && (r.enabled & kRead)) {
        // A hang-up lets the next accept fail and report it.
        calls[callCount++] = Call::Read;
        r.enabled &= ~kRead;
      }
    }
    if (!done && r.kind == Kind::Datagram) {
      done = true;
      if (socketError) {
        calls[callCount++] = Call::Error;
        r.enabled = 0;
      } else {
        if ((revents & EPOLLIN) && (r.enabled & kRead)) {
          calls[callCount++] = Call::Read;
          r.enabled &= ~kRead;
        }
        if ((revents & EPOLLOUT) && (r.enabled & kWrite)) {
          calls[callCount++] = Call::Write;
          r.enabled &= ~kWrite;
        }
      }
    }
    if (!done && socketError) {
      // A connection that failed (reset, timed out) reports only that:
      // epoll also calls it readable because a receive would fail at once.
      calls[callCount++] = Call::Error;
      r.enabled = 0;
      done = true;
    }
    if (!done) {
      bool readReported = false;
      if ((revents & EPOLLIN) && (r.enabled & kRead)) {
        calls[callCount++] = Call::Read;
        r.enabled &= ~kRead;
        r.missed &= ~kRead;
        readReported = true;
      }
      const bool closing = hangUp || ((revents & EPOLLRDHUP) && (r.enabled & kClose));
      if (closing) {
        // The peer's close is reported once, as readable; a write event of
        // the same report is not looked at.
        if (!readReported) calls[callCount++] = Call::Read;
        r.enabled &= ~(kClose | kRead);
        // Nothing more can happen on a connection that is down both ways.
        if (hangUp) r.enabled = 0;
      } else if ((revents & EPOLLOUT) && (r.enabled & kWrite)) {
        calls[callCount++] = Call::Write;
        r.enabled &= ~kWrite;
      }
    }
    if (r.enabled && !r.edge) Arm(handle, r);
  }
  for (int i = 0; i < callCount; ++i) {
    switch (calls[i]) {
      case Call::Read:
        handler->OnReadReady();
        break;
      case Call::Write:
        handler->OnWriteReady();
        break;
      case Call::Error:
        handler->OnSocketError(NetErrorFromErrno(socketError));
        return;
    }
  }
}

}  // namespace bh
