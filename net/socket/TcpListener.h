#pragma once
// A listening TCP socket. Its event thread accepts pending connections as
// soon as they are reported, until the system has none left, so that a
// burst of clients does not overflow the short listen queue while the main
// loop is busy with other work. The main thread takes what was accepted in
// one run, in order: it applies the accept filter, turns each connection
// into a TcpSocket and hands it to the user, who sets the connection's user
// during OnAccepted or lets it go.
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "core/app/Application.h"
#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "core/object/Value.h"
#include "net/socket/IListeningSocket.h"
#include "net/socket/SocketEventState.h"

namespace bh {

struct ListenResult {
  InterfacePtr<IListeningSocket> listener;  // null on failure
  NetErrorCode code = 0;                    // 0 on success
};

// Main thread. Listens on `local`: an IPv6 address takes IPv6 clients only.
ListenResult TcpListen(const PackedAddress& local);

class TcpListener : public ObjectImpl<ObjectImplRoot, IListeningSocket, IProp>, private SocketEventState::Owner {
 public:
  // The system's queue of connections not yet accepted. A burst of
  // thousands of clients (all connecting at once) overflows a queue of 64
  // before the event thread is scheduled on a loaded machine, and every
  // dropped handshake waits for its client's retransmission, a second or
  // more; 511 is what other servers use by default.
  static constexpr int kBacklog = 511;
  static constexpr uint32_t kDataKey = 0x7C95915Fu;  // "data"
  // How long accepting rests when the process or the system has no
  // descriptor (or no memory) for a new connection.
  static constexpr uint64_t kShortageBackoffMilliseconds = 250;
  // Failed accepts of connections that went away before they were taken,
  // after which one run yields to the main loop.
  static constexpr uint32_t kMaxDroppedPerRun = 64;
  // Connections one run of the event thread accepts before it lets the
  // thread's other sockets have their turn; the listener stays armed, so
  // the rest are taken right after.
  static constexpr uint32_t kMaxAcceptedPerRun = 1024;

  // The system call that takes a pending connection; tests put in one
  // that fails as the system does when it runs out of descriptors. Null
  // restores the system's accept4.
  using AcceptCall = int (*)(int listening, sockaddr* address, socklen_t* length, int flags);
  static void SetAcceptCall(AcceptCall call);

  void* Cast(InterfaceId id) override;

  // ISocket
  PackedAddress GetLocalAddress() override;
  PackedAddress GetRemoteAddress() override { return {}; }
  void SetUser(IObj* user) override;
  ISocketUser* GetUser() override;
  void Close() override;

  // IListeningSocket
  void SetListenerTag(uint32_t tag) override { tag_ = tag; }
  void SetAcceptFilter(AcceptFilter filter) override { filter_ = std::move(filter); }

  // IProp: "data".
  Value Get(const Value& key) override;
  const Value& GetRef(const Value& key) override;
  void ForEach(uint32_t argument, const Visitor& visitor) override;
  Value Set(const Value& key, Value value) override;
  void OnChanged(const Value&, const Value&, const Value&) override {}

  uint32_t GetListenerTag() const noexcept { return tag_; }
  int Handle() const noexcept { return state_.Handle(); }
  // Accepts that found no descriptor or memory for the new connection.
  uint32_t ShortageCount() const noexcept { return shortages_; }
  bool IsAcceptResting() const noexcept { return static_cast<bool>(resume_); }
  // Any thread: connections accepted and not yet handed to the user.
  size_t AcceptedWaitingCount() {
    std::lock_guard lock(pendingLock_);
    return pending_.size();
  }

 protected:
  TcpListener();
  ~TcpListener();

 private:
  friend ListenResult TcpListen(const PackedAddress&);

  // An accepted connection waiting for the main thread.
  struct Pending {
    int handle;
    PackedAddress remote;
  };

  void ProcessSocketEvents() override;
  std::optional<bool> AcceptOnEventThread() override;
  // Main thread: filters and hands over what the event thread accepted.
  void HandOverAccepted();
  void ClosePending();
  void RestAfterShortage();
  void ResumeAccepting();
  IObj* Self() { return ObjectImplRoot::Identity(); }

  SocketEventState state_;
  Application& app_;
  IListeningSocketUser* user_ = nullptr;
  uint32_t tag_ = 0;
  AcceptFilter filter_;
  Value data_;
  // Cancels the timed task that takes accepting up again after a shortage.
  Application::TimedTaskCancel resume_;
  uint32_t shortages_ = 0;
  // Filled by the event thread, emptied by the main thread.
  std::mutex pendingLock_;
  std::vector<Pending> pending_;
  // The event thread met a shortage and left read disabled.
  std::atomic<bool> shortagePending_{false};
};

}  // namespace bh
