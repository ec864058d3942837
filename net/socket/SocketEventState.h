#pragma once
// The event part of a TCP connection or listener. On the event thread it
// only raises pending flags and posts the owner's event task to the network
// queue; the task runs on the main thread, where the owner reads, accepts,
// writes and calls its user.
#include <atomic>
#include <cstdint>
#include <optional>

#include "core/app/PostedTask.h"
#include "net/NetError.h"
#include "net/socket/SocketEventThread.h"

namespace bh {

class SocketEventState final : public SocketEventHandler {
 public:
  class Owner {
   public:
    // Main thread: the owner's event processing.
    virtual void ProcessSocketEvents() = 0;
    // Event thread, listening sockets: takes the pending connections at
    // once and posts the event task for them itself, answering as
    // SocketEventHandler::OnAcceptReady does. The default leaves accepting
    // to the main thread (readable pending, task posted).
    virtual std::optional<bool> AcceptOnEventThread() { return std::nullopt; }
    // Event thread, connections: the socket is readable and read is now
    // disabled; the owner may take what waits before the main thread
    // hears of it. The default leaves reading to the main thread.
    virtual void ReadOnEventThread() {}

   protected:
    ~Owner() = default;
  };

  // The event task goes to the network queue of the moment.
  explicit SocketEventState(Owner& owner);
  // Closes the descriptor and withdraws the event task, as CloseHandle does.
  ~SocketEventState();
  SocketEventState(const SocketEventState&) = delete;
  SocketEventState& operator=(const SocketEventState&) = delete;

  // Event thread (OnSocketError also on the main thread, when registration
  // fails).
  void OnReadReady() override;
  void OnWriteReady() override;
  void OnSocketError(NetErrorCode code) override;
  bool OnAcceptReady() override;

  // Main thread. Registers the descriptor with an event thread. On failure
  // the error is pending and the task posted; the descriptor stays open
  // until the owner's processing closes it, once.
  bool Register();
  // Main thread. Unregisters and closes the descriptor (when open) and
  // withdraws the event task.
  void CloseHandle();
  bool IsOpen() const noexcept { return handle_ >= 0; }
  int Handle() const noexcept { return handle_; }
  void SetHandle(int handle) noexcept { handle_ = handle; }

  void PostEventTask() { task_.Post(); }
  void CancelEventTask();

  // Records `code` as the error unless one is pending, and posts the task.
  void RecordError(NetErrorCode code);
  bool ErrorPending() const noexcept { return error_.load(std::memory_order_acquire) >= 0; }
  NetErrorCode ErrorCode() const noexcept {
    const int64_t error = error_.load(std::memory_order_acquire);
    return error >= 0 ? static_cast<NetErrorCode>(error) : 0;
  }

  bool ReadablePending() const noexcept { return readable_.load(std::memory_order_acquire); }
  bool WritablePending() const noexcept { return writable_.load(std::memory_order_acquire); }
  void ClearReadable() noexcept { readable_.store(false, std::memory_order_release); }
  void ClearWritable() noexcept { writable_.store(false, std::memory_order_release); }
  void SetWritable() noexcept { writable_.store(true, std::memory_order_release); }
  // Main thread: the owner hears readable again on the event task's next
  // run, as after an event.
  void PostReadable() {
    readable_.store(true, std::memory_order_release);
    task_.Post();
  }

  // An outgoing connection attempt is open.
  bool connecting = false;
  // The connection became usable and its user has not been told yet.
  bool announce = false;

 private:
  class EventTask final : public PostedTask {
   public:
    EventTask(Owner& owner, TaskQueue* queue) : PostedTask(queue), owner_(owner) {}
    void Run() override { owner_.ProcessSocketEvents(); }

   private:
    Owner& owner_;
  };

  std::atomic<bool> readable_{false};
  std::atomic<bool> writable_{false};
  // The first error recorded, or -1 while none is pending.
  std::atomic<int64_t> error_{-1};
  Owner& owner_;
  EventTask task_;
  int handle_ = -1;
};

}  // namespace bh
