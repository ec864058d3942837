#include "net/socket/SocketEventThread.h"

#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <memory>
#include <vector>

#include "core/app/Application.h"
#include "core/time/Sleep.h"
#include "net/NetworkLoop.h"

namespace bh {

struct SocketEventThread::Registry {
  struct Entry {
    SocketEventThread* thread = nullptr;
    int slot = -1;
  };
  // In creation order; threads go only at shutdown.
  std::vector<std::unique_ptr<SocketEventThread>> threads;
  // Indexed by descriptor: descriptors are small numbers, reused lowest
  // first.
  std::vector<Entry> byHandle;

  Entry* Find(int handle) {
    if (handle < 0 || size_t(handle) >= byHandle.size() || !byHandle[size_t(handle)].thread) return nullptr;
    return &byHandle[size_t(handle)];
  }
  void Set(int handle, SocketEventThread* thread, int slot) {
    if (size_t(handle) >= byHandle.size()) byHandle.resize(size_t(handle) + 1);
    byHandle[size_t(handle)] = Entry{thread, slot};
  }
};

struct SocketEventThread::Calls {
  enum class Call : uint8_t { Read, Write, Error };
  Call list[3];
  int count = 0;
  void Add(Call call) { list[count++] = call; }
};

SocketEventThread::Registry& SocketEventThread::GetRegistry() {
  // Never destroyed: threads may still run while the process exits.
  static Registry* registry = new Registry();
  return *registry;
}

namespace {

// The event thread that runs on this thread, for the debug checks.
thread_local const SocketEventThread* tEventThread = nullptr;

// The epoll key of the wake descriptor; a socket's key is its slot (below
// kMaxSocketsPerThread) and generation.
constexpr uint64_t kWakeKey = ~uint64_t(0);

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

// Shutdown waits for registered sockets to go; the threads stop late in the
// shutdown step.
const bool gHooksAdded = [] {
  AddBusyCheck([] { return SocketEventThread::SocketsBusyCheck(); });
  AddShutdownHook(hook_keys::kStopSocketEventThreads, [] { SocketEventThread::StopSocketEventThreads(); });
  return true;
}();

}  // namespace

SocketEventThread::SocketEventThread() = default;

SocketEventThread::~SocketEventThread() {
  Stop();
  if (epoll_ >= 0) close(epoll_);
  if (wake_ >= 0) close(wake_);
}

SocketEventThread* SocketEventThread::ThreadWithRoom(Registry& registry) {
  for (const auto& candidate : registry.threads) {
    if (candidate->count_ < kMaxSocketsPerThread) return candidate.get();
  }
  registry.threads.push_back(std::unique_ptr<SocketEventThread>(new SocketEventThread()));
  return registry.threads.back().get();
}

bool SocketEventThread::AddSocket(int handle, SocketEventHandler* handler) {
  assert(OnNetworkMainThread());
  Registry& registry = GetRegistry();
  // A descriptor registered again starts afresh with its new handler.
  if (registry.Find(handle)) RemoveSocket(handle);
  SocketEventThread* thread = ThreadWithRoom(registry);
  const int slot = thread->Add(handle, handler);
  if (slot < 0) return false;
  registry.Set(handle, thread, slot);
  return true;
}

void SocketEventThread::AddSockets(const int* handles, SocketEventHandler* const* handlers, size_t count,
                                   bool* added, bool connected) {
  assert(OnNetworkMainThread());
  Registry& registry = GetRegistry();
  for (size_t i = 0; i < count; ++i) {
    if (registry.Find(handles[i])) RemoveSocket(handles[i]);
  }
  int slots[kMaxSocketsPerThread];
  size_t next = 0;
  while (next < count) {
    SocketEventThread* thread = ThreadWithRoom(registry);
    // A failed registration leaves its slot free: the thread is offered
    // the next ones again.
    const size_t take = std::min(kMaxSocketsPerThread - thread->count_, count - next);
    thread->AddMany(handles + next, handlers + next, take, slots, connected);
    for (size_t i = 0; i < take; ++i) {
      added[next + i] = slots[i] >= 0;
      if (slots[i] >= 0) registry.Set(handles[next + i], thread, slots[i]);
    }
    next += take;
  }
}

void SocketEventThread::RemoveSocket(int handle) {
  assert(OnNetworkMainThread());
  Registry& registry = GetRegistry();
  Registry::Entry* entry = registry.Find(handle);
  if (!entry) return;
  entry->thread->Remove(entry->slot);
  *entry = Registry::Entry{};
}

void SocketEventThread::EnableRead(int handle, ReceiveLeft left) {
  assert(OnNetworkMainThread());
  if (Registry::Entry* entry = GetRegistry().Find(handle)) entry->thread->Enable(entry->slot, kRead, left);
}

void SocketEventThread::EnableWrite(int handle) {
  assert(OnNetworkMainThread());
  if (Registry::Entry* entry = GetRegistry().Find(handle)) {
    entry->thread->Enable(entry->slot, kWrite, ReceiveLeft::Unknown);
  }
}

bool SocketEventThread::SocketsBusyCheck() {
  assert(OnNetworkMainThread());
  for (const auto& thread : GetRegistry().threads) {
    if (thread->HandlerCount() != 0) return true;
  }
  return false;
}

void SocketEventThread::StopSocketEventThreads() {
  assert(OnNetworkMainThread());
  Registry& registry = GetRegistry();
  for (auto& thread : registry.threads) thread->Stop();
  registry.threads.clear();
  registry.byHandle.clear();
}

bool SocketEventThread::OnEventThread() noexcept { return tEventThread != nullptr; }

size_t SocketEventThread::ThreadCount() { return GetRegistry().threads.size(); }

size_t SocketEventThread::SocketCountOfThread(size_t index) {
  Registry& registry = GetRegistry();
  // The count changes only on the main thread.
  return index < registry.threads.size() ? registry.threads[index]->count_ : 0;
}

int SocketEventThread::ThreadIndexOf(int handle) {
  Registry& registry = GetRegistry();
  const Registry::Entry* entry = registry.Find(handle);
  if (!entry) return -1;
  for (size_t i = 0; i < registry.threads.size(); ++i) {
    if (registry.threads[i].get() == entry->thread) return static_cast<int>(i);
  }
  return -1;
}

uint64_t SocketEventThread::KeyOf(int slot, const Registration& registration) {
  return uint64_t(registration.generation) << 32 | uint32_t(slot);
}

bool SocketEventThread::Start() {
  if (epoll_ < 0) epoll_ = epoll_create1(EPOLL_CLOEXEC);
  if (wake_ < 0) wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_ < 0 || wake_ < 0) return false;
  epoll_event wakeEvent{};
  wakeEvent.events = EPOLLIN;
  wakeEvent.data.u64 = kWakeKey;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &wakeEvent) != 0) return false;
  started_ = true;
  queue_.Push(&runTask_);
  return true;
}

int SocketEventThread::Add(int handle, SocketEventHandler* handler) {
  int slot = -1;
  AddMany(&handle, &handler, 1, &slot);
  return slot;
}

void SocketEventThread::AddMany(const int* handles, SocketEventHandler* const* handlers, size_t count, int* slots,
                                bool connected) {
  std::lock_guard entry(entryLock_);
  if (started_) Wake();
  std::lock_guard dispatch(dispatchLock_);
  if (!started_ && !Start()) {
    for (size_t i = 0; i < count; ++i) {
      slots[i] = -1;
      handlers[i]->OnSocketError(neterr::kNetworkDown);
    }
    return;
  }
  for (size_t i = 0; i < count; ++i) slots[i] = AddLocked(handles[i], handlers[i], connected);
}

int SocketEventThread::AddLocked(int handle, SocketEventHandler* handler, bool connected) {
  int slot = 0;
  while (slots_[slot].handler) ++slot;  // the caller saw room
  Registration& registration = slots_[slot];

  Kind kind = Kind::Datagram;
  uint32_t enabled = kRead | kWrite;
  int type = 0;
  socklen_t length = sizeof type;
  if (connected) {
    kind = Kind::Stream;
    enabled = kRead | kWrite | kClose;
  } else if (getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM) {
    int listening = 0;
    length = sizeof listening;
    if (getsockopt(handle, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening) {
      kind = Kind::Listening;
      enabled = kRead;
    } else {
      sockaddr_storage peer;
      socklen_t peerLength = sizeof peer;
      const bool connected = getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
      kind = connected || errno != ENOTCONN ? Kind::Stream : Kind::Connecting;
      enabled = kRead | kWrite | kClose;
    }
  }

  std::lock_guard interest(interestLock_);
  registration.kind = kind;
  registration.enabled = enabled;
  registration.edge = kind == Kind::Stream;
  registration.missed = 0;
  registration.handle = handle;
  // A report still on its way for the slot's previous socket carries the
  // previous generation.
  ++registration.generation;
  if (!Arm(registration, EPOLL_CTL_ADD)) {
    registration.handle = -1;
    handler->OnSocketError(neterr::kNetworkDown);
    return -1;
  }
  registration.handler = handler;
  ++count_;
  return slot;
}

void SocketEventThread::Remove(int slot) {
  std::lock_guard entry(entryLock_);
  Wake();
  std::lock_guard dispatch(dispatchLock_);
  Registration& registration = slots_[slot];
  if (!registration.handler) return;
  epoll_ctl(epoll_, EPOLL_CTL_DEL, registration.handle, nullptr);
  registration.handler = nullptr;
  registration.handle = -1;
  --count_;
}

void SocketEventThread::Enable(int slot, uint32_t events, ReceiveLeft left) {
  std::lock_guard interest(interestLock_);
  Registration& registration = slots_[slot];
  if (!registration.handler) return;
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
    Arm(registration, EPOLL_CTL_MOD);
    return;
  }
  // An armed descriptor whose events did not change needs no call; one
  // whose report is on its way is armed again by the dispatch with every
  // event enabled by then.
  if (registration.enabled != before || !registration.armed) Arm(registration, EPOLL_CTL_MOD);
}

bool SocketEventThread::Arm(Registration& registration, int op) {
  epoll_event event{};
  event.events = registration.edge ? kEdgeMask : EpollMask(registration.enabled, kRead, kWrite, kClose);
  event.data.u64 = KeyOf(int(&registration - slots_), registration);
  if (epoll_ctl(epoll_, op, registration.handle, &event) != 0) return false;
  registration.armed = true;
  return true;
}

size_t SocketEventThread::HandlerCount() {
  std::lock_guard entry(entryLock_);
  Wake();
  std::lock_guard dispatch(dispatchLock_);
  return count_;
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
  tEventThread = this;
  // A socket's event wakes its thread at once when the processor is free,
  // but does not take the processor from a thread that is running (the
  // main loop, as a rule, busy with the work earlier events posted): the
  // woken thread waits for the running one's turn to end, and by then
  // more of its sockets have events for the same wake-up. Without this,
  // every incoming request on a busy server switched to its event thread
  // and back, which cost more than the request's own handling.
  sched_param batch{};
  sched_setscheduler(0, SCHED_BATCH, &batch);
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
        if (events[i].data.u64 == kWakeKey) {
          woken = true;
        } else {
          Dispatch(events[i].data.u64, events[i].events);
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

void SocketEventThread::Dispatch(uint64_t key, uint32_t revents) {
  assert(tEventThread == this);
  const uint32_t slot = uint32_t(key);
  if (slot >= kMaxSocketsPerThread) return;
  Registration& r = slots_[slot];
  // A removed registration, or a report meant for an earlier one of the
  // slot: removal deletes the descriptor from epoll under the dispatch lock,
  // so only a report already fetched with it could come, and it is dropped.
  if (!r.handler || r.generation != uint32_t(key >> 32)) return;
  SocketEventHandler* const handler = r.handler;
  Calls calls;
  int socketError = 0;
  {
    std::lock_guard interest(interestLock_);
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
    if ((revents & EPOLLERR) || (r.kind == Kind::Connecting && (revents & (EPOLLOUT | EPOLLHUP)))) {
      socketError = PendingSocketError(r.handle);
    }
    switch (r.kind) {
      case Kind::Connecting:
        ReportConnecting(r, revents, socketError, calls);
        break;
      case Kind::Listening:
        ReportListening(r, revents, socketError, calls);
        break;
      case Kind::Datagram:
        ReportDatagram(r, revents, socketError, calls);
        break;
      case Kind::Stream:
        ReportStream(r, revents, socketError, calls);
        break;
    }
    if (r.enabled && !r.edge) Arm(r, EPOLL_CTL_MOD);
  }
  for (int i = 0; i < calls.count; ++i) {
    switch (calls.list[i]) {
      case Calls::Call::Read:
        if (r.kind == Kind::Listening) {
          // The registration cannot change meanwhile: removal waits for the
          // dispatch lock this thread holds.
          if (handler->OnAcceptReady()) {
            std::lock_guard interest(interestLock_);
            r.enabled |= kRead;
            if (!r.armed) Arm(r, EPOLL_CTL_MOD);
          }
        } else {
          handler->OnReadReady();
        }
        break;
      case Calls::Call::Write:
        handler->OnWriteReady();
        break;
      case Calls::Call::Error:
        handler->OnSocketError(NetErrorFromErrno(socketError));
        return;
    }
  }
}

void SocketEventThread::ReportConnecting(Registration& r, uint32_t revents, int socketError, Calls& calls) {
  if (revents & (EPOLLOUT | EPOLLERR | EPOLLHUP)) {
    // The outcome of the connection attempt comes first; from then on the
    // socket is a connection (still watched one-shot).
    r.kind = Kind::Stream;
    if (socketError) {
      calls.Add(Calls::Call::Error);
      r.enabled = 0;
      return;
    }
    calls.Add(Calls::Call::Write);
    r.enabled &= ~kWrite;
  }
  ReportStream(r, revents, socketError, calls);
}

void SocketEventThread::ReportListening(Registration& r, uint32_t revents, int socketError, Calls& calls) {
  if (socketError) {
    calls.Add(Calls::Call::Error);
    r.enabled = 0;
  } else if ((revents & (EPOLLIN | EPOLLHUP)) && (r.enabled & kRead)) {
    // A hang-up lets the next accept fail and report it.
    calls.Add(Calls::Call::Read);
    r.enabled &= ~kRead;
  }
}

void SocketEventThread::ReportDatagram(Registration& r, uint32_t revents, int socketError, Calls& calls) {
  if (socketError) {
    calls.Add(Calls::Call::Error);
    r.enabled = 0;
    return;
  }
  if ((revents & EPOLLIN) && (r.enabled & kRead)) {
    calls.Add(Calls::Call::Read);
    r.enabled &= ~kRead;
  }
  if ((revents & EPOLLOUT) && (r.enabled & kWrite)) {
    calls.Add(Calls::Call::Write);
    r.enabled &= ~kWrite;
  }
}

void SocketEventThread::ReportStream(Registration& r, uint32_t revents, int socketError, Calls& calls) {
  if (socketError) {
    // A connection that failed (reset, timed out) reports only that: epoll
    // also calls it readable because a receive would fail at once.
    calls.Add(Calls::Call::Error);
    r.enabled = 0;
    return;
  }
  const bool hangUp = revents & EPOLLHUP;
  bool readReported = false;
  if ((revents & EPOLLIN) && (r.enabled & kRead)) {
    calls.Add(Calls::Call::Read);
    r.enabled &= ~kRead;
    r.missed &= ~kRead;
    readReported = true;
  }
  const bool closing = hangUp || ((revents & EPOLLRDHUP) && (r.enabled & kClose));
  if (closing) {
    // The peer's close is reported once, as readable; a write event of the
    // same report is not looked at.
    if (!readReported) calls.Add(Calls::Call::Read);
    r.enabled &= ~(kClose | kRead);
    // Nothing more can happen on a connection that is down both ways.
    if (hangUp) r.enabled = 0;
  } else if ((revents & EPOLLOUT) && (r.enabled & kWrite)) {
    calls.Add(Calls::Call::Write);
    r.enabled &= ~kWrite;
  }
}

}  // namespace bh
