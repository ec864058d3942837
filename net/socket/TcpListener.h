#pragma once
// A listening TCP socket. It accepts on the main thread, turns each new
// connection into a TcpSocket and hands it to its user, who sets the
// connection's user during OnAccepted or lets it go.
#include <sys/socket.h>

#include <cstdint>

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
  static constexpr int kBacklog = 64;
  static constexpr uint32_t kDataKey = 0x7C95915Fu;  // "data"
  // How long accepting rests when the process or the system has no
  // descriptor (or no memory) for a new connection.
  static constexpr uint64_t kShortageBackoffMilliseconds = 250;
  // Failed accepts of connections that went away before they were taken,
  // after which one run yields to the main loop.
  static constexpr uint32_t kMaxDroppedPerRun = kBacklog;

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

 protected:
  TcpListener();
  ~TcpListener();

 private:
  friend ListenResult TcpListen(const PackedAddress&);

  void ProcessSocketEvents() override;
  void AcceptPending();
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
  Application::CancelCallable resume_;
  uint32_t shortages_ = 0;
};

}  // namespace bh
