#pragma once
// The threads that wait on every socket of the process and pass each event
// to the socket's handler. A socket class registers its descriptor right
// after making it and removes it before closing it; its handler only records
// the event and posts work to the main loop.
//
// Each thread watches at most 61 sockets (one epoll instance and one eventfd
// that wakes it); registering when every thread is full starts another.
// An event is disabled when it is reported and enabled again by the
// operation that consumes it: a receive enables read, an accept enables
// accept (read), a send that would block enables write. The peer's close is
// reported once.
//
// Listening, datagram and connecting sockets are watched one-shot and
// level-triggered: each report disarms epoll and the enabled events arm it
// again. An accepted connection, which changes its interest twice per
// request, is watched edge-triggered for everything at once instead, and
// its enabled events are kept here: an edge of a disabled event is
// reported when it is enabled again. A receive that emptied the socket
// enables read without a system call, unless data came in meanwhile.
//
// Lock order: the entry lock, then the dispatch lock. The thread holds the
// dispatch lock while it waits and dispatches, and gives it up only when its
// eventfd wakes it; registration and removal take the entry lock, wake the
// thread and then take the dispatch lock, so once RemoveSocket has returned
// the socket's handler is not running and never runs again.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "net/NetError.h"
#include "net/tasks/MemberTask.h"
#include "net/tasks/WorkerQueue.h"

namespace bh {

// What a socket's owner hears on the event thread, with the dispatch lock
// held: it must not block and must not register or remove sockets.
class SocketEventHandler {
 public:
  // Data, a pending connection or the peer's orderly close can be read.
  virtual void OnReadReady() = 0;
  // The connection was established or the socket takes data again.
  virtual void OnWriteReady() = 0;
  // A network event failed with this code.
  virtual void OnSocketError(NetErrorCode code) = 0;

 protected:
  ~SocketEventHandler() = default;
};

// What a receive left in the socket, for enabling read after it.
enum class ReceiveLeft : uint8_t {
  // The receive filled its buffer or failed: more may be waiting.
  Unknown,
  // The receive took less than it asked for, or nothing was there: the
  // socket held no more data at that moment.
  Nothing,
};

class SocketEventThread {
 public:
  static constexpr size_t kMaxSocketsPerThread = 61;
  static constexpr int kWaitMilliseconds = 500;
  static constexpr uint32_t kPauseMilliseconds = 500;

  // Main thread. Registers `handle`; from then on `handler` hears its events
  // on an event thread. On failure the handler hears OnSocketError(10050)
  // at once, on the calling thread, nothing is registered and false is
  // answered; the descriptor stays the caller's, who closes it once.
  static bool AddSocket(int handle, SocketEventHandler* handler);
  // Main thread. Unregisters `handle` (nothing for one not registered); the
  // caller closes the descriptor afterwards and may destroy the handler.
  static void RemoveSocket(int handle);
  // Main thread. Enables the read (accept) event of `handle` again, after a
  // receive or an accept.
  static void EnableRead(int handle, ReceiveLeft left = ReceiveLeft::Unknown);
  // Main thread. Enables the write event after a send that would block.
  static void EnableWrite(int handle);

  // True while any thread still has a registered socket.
  static bool SocketsBusyCheck();
  // Stops every thread and forgets them all (shutdown; main thread).
  static void StopSocketEventThreads();

  // Diagnostics and tests (main thread).
  static size_t ThreadCount();
  static size_t SocketCountOfThread(size_t index);
  // The index of the thread that watches `handle`, or -1.
  static int ThreadIndexOf(int handle);

  ~SocketEventThread();
  SocketEventThread(const SocketEventThread&) = delete;
  SocketEventThread& operator=(const SocketEventThread&) = delete;

 private:
  // Enabled events of a registration.
  static constexpr uint32_t kRead = 1;
  static constexpr uint32_t kWrite = 2;
  static constexpr uint32_t kClose = 4;

  enum class Kind : uint8_t { Stream, Connecting, Listening, Datagram };

  struct Registration {
    SocketEventHandler* handler = nullptr;
    Kind kind = Kind::Stream;
    uint32_t enabled = 0;
    // Whether epoll is armed for the descriptor (one-shot: a report disarms
    // it until the next change).
    bool armed = false;
    // Watched edge-triggered (accepted connections): epoll stays armed.
    bool edge = false;
    // Edge mode: events that had an edge while disabled.
    uint32_t missed = 0;
  };

  struct Registry;
  static Registry& GetRegistry();

  SocketEventThread();

  bool Add(int handle, SocketEventHandler* handler);
  void Remove(int handle);
  void Enable(int handle, uint32_t events, ReceiveLeft left);
  size_t HandlerCount();
  void Stop();

  // The thread's work: wait, dispatch, until stopping.
  void Run();
  void Dispatch(int handle, uint32_t revents);
  void Wake();
  void ResetWake();
  // Hands the registration's enabled events to epoll (interest lock held);
  // in edge mode it makes epoll look at the socket's state afresh.
  void Arm(int handle, Registration& registration);

  WorkerQueue queue_;
  MemberTask<SocketEventThread, &SocketEventThread::Run> runTask_{*this, &queue_};
  std::atomic<bool> stopping_{false};
  std::mutex dispatchLock_;
  std::mutex entryLock_;
  // Guards the enabled events and epoll's arming; the event thread takes it
  // only around a report, never while calling a handler.
  std::mutex interestLock_;
  std::map<int, Registration> handlers_;
  // The wake descriptor first (as -1), then the sockets in registration
  // order; its size decides whether the thread takes another socket.
  std::vector<int> sockets_;
  int epoll_ = -1;
  int wake_ = -1;
};

}  // namespace bh
