#pragma once
// BandwidthLimiter: the process-wide object of the "bandwidth" service. It
// owns the server's two traffic meters (kept in the statistics file
// "bandwidth_server"), publishes the server's pair of throttles while
// `running` is true, reads the rules file "0_settings/bandwidth.txt" at
// start, every 60 to 67 seconds and one to two seconds after "reload", holds
// the groups the rules define as its children, and attaches every served
// request's connection to its group and its visitor's per-user object: the
// connection's stream is given the throttle records and the meters it is
// limited and counted by, and a close hook that undoes this.
//
// Messages: "reload" (argument ignored; answers 1), attach (a list of the
// visitor, an IBandwidthVisitor, and the request's IHTTPRequestSocket;
// answers Empty), "stop_all" (stops the reload timer; answers 0); anything
// else answers Absent.
//
// An attached stream's close handler is the service's: attaching replaces
// it (running the one it replaces, as the end of an earlier attachment).
//
// Main thread only. Lifetimes: the stream's hook holds the limiter, the
// chosen group and the per-user object, so the plain pointers the stream is
// given stay valid while it may use them; Destroy detaches every connection
// and stops the reload timer or read in progress.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "net/address/PackedAddress.h"
#include "net/bandwidth/ConnectionCriteria.h"
#include "net/bandwidth/IBandwidthVisitor.h"
#include "net/bandwidth/StatisticsStore.h"

namespace bh {

struct IHTTPRequestSocket;
struct BandwidthRules;

class BandwidthLimiter : public ObjectImpl<ContainerObjectBase> {
 public:
  using TransferEnd = std::function<void()>;

  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value& message, const Value& argument) override;

  // Reads the rules file now (cancelling a read or timer in progress).
  void ReloadBandwidthRules();
  // Applies a whole rules text at the current local time.
  void ParseBandwidthRules(std::string_view text);
  void ApplyBandwidthRules(const BandwidthRules& rules);

  // Attaches the connection of one request. `transfer` is empty for a new
  // connection; when re-attaching it is the end callable kept from before.
  void AttachConnection(const InterfacePtr<IBandwidthVisitor>& visitor,
                        const InterfacePtr<IHTTPRequestSocket>& stream, TransferEnd transfer);
  void ReattachConnections();

  TrafficMeter& InMeter() noexcept { return store_.In(); }
  TrafficMeter& OutMeter() noexcept { return store_.Out(); }
  StatisticsStore& Store() noexcept { return store_; }
  size_t ConnectionCount() const noexcept { return connections_.size(); }
  uint32_t ReloadCountdown() const noexcept { return countdown_; }
  bool HasPendingOperation() const noexcept { return static_cast<bool>(pending_); }

 private:
  struct LimitedConnection {
    uint64_t id = 0;
    std::shared_ptr<TransferEnd> transfer;
    InterfacePtr<IHTTPRequestSocket> stream;
    InterfacePtr<IBandwidthVisitor> visitor;
  };
  struct ReloadTimer;
  class CloseHook;

  void OnRulesRead(const std::string& text);
  void StartReloadTimer();
  void ReloadTick(const std::shared_ptr<ReloadTimer>& timer);
  void RunPending();
  void DetachConnection(uint64_t id, IHTTPRequestSocket* stream, IObj* user,
                        const std::shared_ptr<TransferEnd>& transfer);
  InterfacePtr<IObj> FindOrCreateUser(IBandwidthVisitor& visitor, const PackedAddress& address);
  InterfacePtr<IObj> ChooseGroup(const ConnectionFacts& facts);
  void RemovePurgedChildren();

  StatisticsStore store_;
  std::vector<LimitedConnection> connections_;
  uint64_t nextConnectionId_ = 1;
  uint32_t countdown_ = 0;
  std::function<void()> pending_;
  bool destroyed_ = false;
};

// The start-up step's part: makes the service through its factory, keeps
// it as the process's bandwidth service and sets it running. Main thread.
InterfacePtr<IObj> StartBandwidthService();
// The shutdown step's part: "stop_all", then the process's service pointer
// is cleared.
void StopBandwidthService();

}  // namespace bh
