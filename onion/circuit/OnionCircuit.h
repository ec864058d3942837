#pragma once
// OnionCircuit: one circuit through the Tor network. Its first hop runs over
// a guard link that the guard set hands out, its middle relays come from the
// directory, and its last hop is the relay its requester names ("endpoint").
// Every hop is keyed with ntor; relay cells travel through OnionLayers.
//
// Started by "running" (its second phase sets it), stopped by clearing it;
// "online" is 1 once the last hop is complete and "error" holds the code of
// a failure. It is a child of the circuit list (owner) and of its link (not
// owner: the link feeds it cells through ICellSink); its own children are
// the chain of hop items. Users speak to it through ICircuit.
//
// Main thread only. Callbacks given to the guard set and the directory are
// cancelled when the circuit stops.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/HashName.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "onion/circuit/ICircuit.h"
#include "onion/circuit/NtorHandshake.h"
#include "onion/circuit/OnionLayers.h"
#include "onion/link/ILink.h"

namespace bh {

inline constexpr uint32_t kCircuitType = BH_ID("circuit");

class OnionCircuit : public ObjectImpl<ContainerObjectBase, ICircuit, ICellSink> {
 public:
  enum State : uint32_t {
    kStopped = 0,
    kWaitingForGuard = 10,
    kNegotiatingFirst = 20,
    kLookingUpRelay = 30,
    kExtending = 40,
    kHopDone = 50,
    kOnline = 100,
    kAborted = 101,
  };

  static constexpr uint32_t kHandshakeTimeoutMs = 26000;
  static constexpr uint32_t kFirstHopTimeoutMs = 15000;
  static constexpr uint32_t kIdleCheckMs = 450;
  static constexpr uint32_t kIdleLimitMs = 5000;
  static constexpr uint32_t kConnectedIdleLimitMs = 240;
  static constexpr uint32_t kCircuitWindow = 1000;
  static constexpr uint32_t kSendmeIncrement = 100;
  static constexpr int kMaxRelayLookUps = 15;
  static constexpr int kMaxIdDraws = 1024;

  // ICircuit
  Removal AddStreamHandler(uint16_t streamId, StreamCellHandler onCell, ClosedHandler onClosed) override;
  Removal AddRelayListener(RelayCellHandler onCell, ClosedHandler onClosed) override;
  void SendRelay(uint16_t streamId, uint32_t relayCommand, const std::string& data) override;
  uint32_t SendWindowRoom() override;
  void AddVirtualHop(const std::string& df, const std::string& db, const std::string& kf,
                     const std::string& kb) override;
  uint16_t NewStreamId() override;

  // ICellSink
  void ReceiveCell(uint32_t command, const std::string& payload) override;
  void LinkClosed(NetErrorCode code) override;

  // IProp, IMsg, ISetup
  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value& message, const Value& argument) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;

  uint32_t GetState() const { return state_; }
  size_t HopCount() const { return layers_.HopCount(); }
  uint32_t ReceivedDataCount() const { return receivedData_; }

 protected:
  OnionCircuit();
  ~OnionCircuit() override;

 private:
  struct StreamEntry {
    StreamCellHandler onCell;
    ClosedHandler onClosed;
  };
  struct ListenerEntry {
    RelayCellHandler onCell;
    ClosedHandler onClosed;
  };
  // Shared with the removal callables, which hold it weakly so that they
  // are harmless once the circuit is gone. Keys carry an insertion serial.
  struct Handlers {
    std::map<std::pair<uint16_t, uint64_t>, StreamEntry> streams;
    std::map<uint64_t, ListenerEntry> listeners;
    uint64_t serial = 0;
  };

  InterfacePtr<IObj> Self() { return InterfacePtr<IObj>(Identity()); }
  void StartCircuit();
  void StopCircuit();
  void FailCircuit(NetErrorCode code, bool failLink);
  void OnGuardLinkReady(IObj* link, NetErrorCode code);
  void ExtendNext();
  void LookUpNextRelay(int attempt);
  void OnRelayChosen(const PropertyMap& relay, int32_t code, int lookUps);
  void ExtendTo(const PropertyMap& relay, uint32_t itemType);
  std::string StartNtorHandshake(const std::string& id, const std::string& onionKey);
  bool CompleteHandshake(const std::string& body);
  void HandleRelayCell(ReceivedRelayCell& cell);
  void SendRelayCell(uint16_t streamId, uint8_t relayCommand, const std::string& data);
  void DeliverRelayCell(uint16_t streamId, uint32_t relayCommand, const std::string& data);
  void CloseHandlers(NetErrorCode code);
  void IdleCheck();
  void ArmTimer(uint32_t delayMs, std::function<void()> expiry);
  void CancelTimer();
  void CancelPending();
  void LeaveLink();
  IObj* DeepestHopItem();
  int HopItemDepth();
  bool HasHandlers() const { return !handlers_->streams.empty() || !handlers_->listeners.empty(); }

  std::function<void()> pending_;
  uint32_t state_ = kStopped;
  InterfacePtr<IObj> link_;
  NtorHandshake ntor_;
  OnionLayers layers_;
  uint32_t sentData_ = 0;
  uint32_t receivedData_ = 0;
  std::function<void()> timerCancel_;
  uint32_t lastActivityMs_ = 0;
  uint32_t idleLimitMs_ = kIdleLimitMs;
  std::shared_ptr<Handlers> handlers_;
  uint16_t nextStreamId_ = 0;
};

}  // namespace bh
