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
// Threads, locks and their order are described at SocketEventThread's
// constants and fields below.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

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
  // Listening sockets: a connection is pending. The default passes it on as
  // OnReadReady, and read stays disabled until EnableRead. A handler that
  // accepts right here answers true when it took everything pending or
  // stopped early but may go on: read is then enabled again at once, and a
  // connection still queued is reported again. False leaves read disabled
  // (a shortage, an error) until EnableRead.
  virtual bool OnAcceptReady() {
    OnReadReady();
    return false;
  }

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
  // A thread takes a new socket only while it watches fewer than this many.
  // epoll itself has no such bound; the bound is kept so that a busy
  // process spreads its sockets over several threads, each added only when
  // every earlier one is full: a handler that is slow for a moment delays
  // at most 60 other sockets, and the count of event threads tells how many
  // sockets are open. 61 sockets and the wake descriptor make 62 entries,
  // within the 64 handles that one WaitForMultipleObjects takes on Windows,
  // so a server's threads grow with its load in the same steps on either
  // system.
  static constexpr size_t kMaxSocketsPerThread = 61;
  // An idle thread wakes this often even when nothing happens, so that a
  // lost wake-up costs at most this long.
  static constexpr int kWaitMilliseconds = 500;
  // After a failed wait, so that a persistent failure does not spin.
  static constexpr uint32_t kPauseMilliseconds = 500;

  // Main thread. Registers `handle`; from then on `handler` hears its events
  // on an event thread. On failure the handler hears OnSocketError(10050)
  // at once, on the calling thread, nothing is registered and false is
  // answered; the descriptor stays the caller's, who closes it once.
  static bool AddSocket(int handle, SocketEventHandler* handler);
  // Main thread. Registers `count` descriptors as AddSocket does, each
  // thread taking as many as it has room for at one wake-up instead of one
  // wake-up per socket. `added[i]` tells whether `handles[i]` was
  // registered; a failure is reported to its handler as AddSocket does.
  // `connected`: every descriptor is a connected TCP stream (a listener's
  // accepted connections), which spares the system calls that find out
  // what kind of socket each one is.
  static void AddSockets(const int* handles, SocketEventHandler* const* handlers, size_t count, bool* added,
                         bool connected = false);
  // Main thread. Unregisters `handle` (nothing for one not registered); the
  // caller closes the descriptor afterwards and may destroy the handler.
  static void RemoveSocket(int handle);
  // Main thread. Enables the read (accept) event of `handle` again, after a
  // receive or an accept.
  static void EnableRead(int handle, ReceiveLeft left = ReceiveLeft::Unknown);
  // Main thread. Enables the write event after a send that would block.
  static void EnableWrite(int handle);

  // Main thread. True while any thread still has a registered socket.
  static bool SocketsBusyCheck();
  // Stops every thread and forgets them all (shutdown; main thread).
  static void StopSocketEventThreads();

  // Whether the caller runs on an event thread: the debug check of the
  // handlers' calls.
  static bool OnEventThread() noexcept;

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

  // What one report asks of the handler, in order; an error ends the list.
  struct Calls;

  // One registered socket. Its epoll entry carries the slot's index and
  // generation, so a report finds its registration without a look-up, and
  // a report for an earlier registration of the slot (a descriptor removed,
  // closed and reused meanwhile) is recognised by its generation and
  // dropped.
  struct Registration {
    // Set and cleared on the main thread with the dispatch lock held; read
    // by the event thread, which holds that lock while it dispatches.
    SocketEventHandler* handler = nullptr;
    int handle = -1;
    uint32_t generation = 0;
    // The fields below are guarded by the interest lock.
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
  // The first thread with a free slot, or a new one when all are full.
  static SocketEventThread* ThreadWithRoom(Registry& registry);

  SocketEventThread();

  // The slot of the registration, or -1 when the thread cannot take it.
  int Add(int handle, SocketEventHandler* handler);
  // Adds `count` registrations at one wake-up; `slots` gets each slot or -1.
  void AddMany(const int* handles, SocketEventHandler* const* handlers, size_t count, int* slots,
               bool connected = false);
  // The registration itself (entry and dispatch locks held, thread started).
  int AddLocked(int handle, SocketEventHandler* handler, bool connected);
  void Remove(int slot);
  void Enable(int slot, uint32_t events, ReceiveLeft left);
  size_t HandlerCount();
  void Stop();
  // Starts the thread's epoll instance, wake descriptor and thread with its
  // first registration (entry and dispatch locks held).
  bool Start();

  // The thread's work: wait, dispatch, until stopping.
  void Run();
  void Dispatch(uint64_t key, uint32_t revents);
  // What a report means for each kind of socket (interest lock held); each
  // disables the events it reports.
  static void ReportConnecting(Registration& r, uint32_t revents, int socketError, Calls& calls);
  static void ReportListening(Registration& r, uint32_t revents, int socketError, Calls& calls);
  static void ReportDatagram(Registration& r, uint32_t revents, int socketError, Calls& calls);
  static void ReportStream(Registration& r, uint32_t revents, int socketError, Calls& calls);
  void Wake();
  void ResetWake();
  // Hands the registration's enabled events to epoll with `op` (add or
  // modify; interest lock held); in edge mode a modification makes epoll
  // look at the socket's state afresh. False when epoll refused.
  bool Arm(Registration& registration, int op);
  static uint64_t KeyOf(int slot, const Registration& registration);

  // Threads and locks. AddSocket, RemoveSocket, EnableRead, EnableWrite and
  // the busy check run on the main thread; Run, Dispatch and the handlers
  // on this object's worker thread.
  //
  // Lock order: the entry lock, then the dispatch lock, then the interest
  // lock; Enable takes the interest lock alone.
  // - The dispatch lock is held by the event thread while it waits and
  //   dispatches; it guards the slots' handler, handle and generation and
  //   the count of registrations. The thread gives it up only when its wake
  //   descriptor wakes it, so a handler is never running once RemoveSocket
  //   (which takes it) has returned.
  // - The entry lock is taken by registration, removal, the busy check and
  //   Stop before they wake the thread and take the dispatch lock; the
  //   event thread passes through it before it takes the dispatch lock
  //   again, so whoever woke it goes first.
  // - The interest lock guards each registration's enabled events and
  //   epoll's arming, which the main thread changes (Enable) while the
  //   event thread dispatches; the event thread takes it only around a
  //   report, never while calling a handler.
  WorkerQueue queue_;
  MemberTask<SocketEventThread, &SocketEventThread::Run> runTask_{*this, &queue_};
  std::atomic<bool> stopping_{false};
  std::mutex entryLock_;
  std::mutex dispatchLock_;
  std::mutex interestLock_;
  Registration slots_[kMaxSocketsPerThread];
  // Registered sockets (slots with a handler); it decides whether the
  // thread takes another socket.
  size_t count_ = 0;
  // Made with the first registration; the thread runs from then on.
  bool started_ = false;
  int epoll_ = -1;
  int wake_ = -1;
};

}  // namespace bh
