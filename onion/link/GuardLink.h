#pragma once
// GuardLink: the connection to one guard relay. It opens TCP and TLS to the
// relay's "location4", runs the link handshake (VERSIONS, CERTS,
// AUTH_CHALLENGE, NETINFO), then frames outgoing cells and cuts incoming
// ones, handing each to the child circuit of its id. It sends PADDING while
// circuits exist and traffic is quiet, and closes itself when idle, silent
// or failed, telling its circuits.
//
// Started by setting "running" true and stopped by clearing it; "online" is
// 1 once the handshake is done; "error" holds the code of a failure. The
// relay's identity is not checked here: the first ntor handshake over the
// link is bound to the relay's identity digest and onion key.
//
// Main thread only. Timers and connection completions hold a reference to
// the link; stopping it cancels them all, so an owner ends a link by
// clearing "running" or destroying it.
#include <cstdint>
#include <functional>
#include <string>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/HashName.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "net/socket/IBufferedSocket.h"
#include "net/socket/IStrmSocket.h"
#include "onion/link/Cells.h"
#include "onion/link/ILink.h"

namespace bh {

inline constexpr uint32_t kGuardLinkType = BH_ID("guard");

class GuardLink : public ObjectImpl<ContainerObjectBase, IGuardLink> {
 public:
  enum class State : uint32_t {
    kOffline = 0,
    kConnecting = 10,
    kTlsNegotiating = 20,
    kWaitingForVersion = 30,
    kWaitingForCerts = 50,
    kWaitingForAuthChallenge = 60,
    kWaitingForNetinfo = 70,
    kOnline = 100,
  };

  // Time limits, in milliseconds.
  static constexpr uint32_t kStepTimeoutMs = 8000;
  static constexpr uint32_t kKeepAliveIntervalMs = 450;
  static constexpr uint32_t kSilentWithCircuitsMs = 350000;
  static constexpr uint32_t kPaddingAfterMs = 130000;
  static constexpr uint32_t kPaddingJitterMs = 30000;
  static constexpr uint32_t kSilentIdleMs = 150000;
  static constexpr uint32_t kUnusedIdleMs = 120000;
  static constexpr uint32_t kCheckLinkSilenceMs = 12000;
  static constexpr uint32_t kFlushWaitMs = 300;

  // IGuardLink
  void SendCell(uint32_t circId, uint32_t command, const std::string& payload) override;

  // IProp: the display properties, then the stored ones.
  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  // IMsg: "check_link".
  Value Handle(const Value& message, const Value& argument) override;
  // ISetup
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;

  State GetState() const { return state_; }
  size_t PendingSendBytes() const { return sendBuffer_.size(); }

 protected:
  GuardLink() : handler_(*this) {}
  ~GuardLink() override;

 private:
  // The link as its stream's user; its references are the link's.
  class LinkStreamHandler final : public IStrmSocketUser {
   public:
    explicit LinkStreamHandler(GuardLink& link) : link_(link) {}
    void* Cast(InterfaceId id) override;
    void AddRef() override { link_.Identity()->AddRef(); }
    void Release() override { link_.Identity()->Release(); }
    void OnClosed(NetErrorCode code) override { link_.OnStreamClosed(code); }
    void OnReceived(std::string&& bytes) override { link_.ParseCells(std::move(bytes)); }
    void OnWritable() override { link_.FlushLink(); }
    uint32_t PendingOutputBytes() override { return static_cast<uint32_t>(link_.sendBuffer_.size()); }

   private:
    GuardLink& link_;
  };

  InterfacePtr<IObj> Self() { return InterfacePtr<IObj>(Identity()); }
  void FailLink(NetErrorCode code);
  void StartLink();
  void CloseLink();
  void OnTcpConnected(InterfacePtr<IBufferedSocket> connection, NetErrorCode code);
  void OnTlsReady(InterfacePtr<IStrmSocket> stream, NetErrorCode code);
  void ParseCells(std::string&& bytes);
  void HandleCell(Cell& cell);
  void HandleVersions(const std::string& payload);
  void HandleNetinfo(const std::string& payload);
  void SendNetinfo(const std::string& relayNetinfo);
  void FlushLink();
  void OnStreamClosed(NetErrorCode code);
  void ArmTimer(uint32_t delayMs, std::function<void()> expiry);
  void CancelTimer();
  void CancelConnect();
  void RearmTimeout(NetErrorCode code);
  void KeepAliveCheck();
  void ReleaseStream();
  bool HasCircuits();
  uint32_t NowMs() const;
  void MovePaddingBase();

  State state_ = State::kOffline;
  std::string sendBuffer_;
  std::string receiveBuffer_;
  LinkStreamHandler handler_;
  InterfacePtr<IStrmSocket> stream_;
  uint32_t lastReceiveMs_ = 0;
  uint32_t paddingBaseMs_ = 0;
  CircIdWidth sendWidth_ = CircIdWidth::kNarrow;
  CircIdWidth receiveWidth_ = CircIdWidth::kNarrow;
  std::function<void()> connectCancel_;
  std::function<void()> timerCancel_;
  uint32_t lastUseMs_ = 0;
};

}  // namespace bh
