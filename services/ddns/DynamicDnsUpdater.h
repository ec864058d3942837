#pragma once
// The dynamic-DNS updater: the one process-wide object (service and type
// "ddns") that keeps the public addresses of this machine in the records of
// dynamic-DNS services. Once a second it decides whether the public IPv4 or
// IPv6 address must be checked (an HTTP GET whose body is the address) and
// whether an update pass is due (an address changed, or the longest
// interval passed); its children, one DynamicDnsUpdateUrl per update URL
// and family, then send their GETs, classify the replies, publish each
// result on their site ("ddns_status4"/"ddns_status6") and wait to retry or
// refresh.
//
// Main thread only. The updater waits for at most one thing at a time (a
// timer or an address check), the pending step of its LifetimeGuard; each
// child likewise waits for one step of its own guard. Decisions wait for a wall clock that has
// advanced steadily for a while, so a clock step (resume from sleep, a time
// correction) never reads as a long interval. Update URLs carry
// credentials: log lines show them only through LogSafeUrl.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/lifetime/LifetimeGuard.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "core/object/PropertyMap.h"
#include "files/path/ComponentPath.h"
#include "net/NetError.h"
#include "net/address/PackedAddress.h"
#include "services/ddns/DdnsSettings.h"
#include "services/ServiceIds.h"

namespace bh {

namespace ddns {
// Asked with a site name: whether that site's ddns.txt names an update URL.
using ids::kMsgDdnsTakesPart;
}  // namespace ddns

class DynamicDnsUpdater : public ObjectImpl<ContainerObjectBase> {
 public:
  struct Reply {
    uint32_t status = 0;
    std::string ddnsTtl;  // the "ddns-ttl" header, or empty
    std::string body;
    NetErrorCode code = 0;
    bool overflow = false;  // the body passed its limit
  };
  // Starts a GET for `url` over `family` and answers its cancel handle; the
  // completion is called once unless cancelled. `limit`: the body bytes
  // kept; more marks the reply as overflowing.
  using Fetch = std::function<std::function<void()>(const std::string& url, DdnsFamily family, size_t limit,
                                                    std::function<void(Reply)> done)>;

  // The default fetch goes through the HTTP client.
  static Fetch HttpFetch();

  void* Cast(InterfaceId id) override;
  // IProp: "check4"/"check6" are computed; the rest is stored.
  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  // IMsg: "refresh" and the site question.
  Value Handle(const Value& message, const Value& argument) override;
  // ISetup
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;

  // Replaces the way requests are sent (tests).
  void SetFetch(Fetch fetch) { fetch_ = std::move(fetch); }
  const Fetch& GetFetch() const { return fetch_; }

  const PackedAddress& Address(DdnsFamily family) const { return Family(family).address; }
  const std::string& CheckError(DdnsFamily family) const { return Family(family).checkError; }
  uint32_t UpdateMinInterval() const noexcept { return updateMinInterval_; }
  uint32_t UpdateMaxInterval() const noexcept { return updateMaxInterval_; }
  uint32_t IpCheckInterval() const noexcept { return ipCheckInterval_; }
  // Whether the settings are being read, or an address check or an update
  // request is on the wire.
  bool RequestInFlight() const;
  // The update URL children, in child order.
  std::vector<IObj*> UpdateUrls();

  // For the children: log lines and the request in flight.
  void Log(std::function<std::string()> text) const;
  void NoteRequest(const std::string& host, bool running);

 protected:
  DynamicDnsUpdater();
  ~DynamicDnsUpdater() override;

 private:
  struct FamilyState {
    std::string checkUrl;
    std::string checkError;
    PackedAddress address;
    uint32_t checkTime = 0;
    uint64_t checkedAt = 0;
    uint32_t updateTime = 0;
    bool changed = false;
    bool checking = false;
  };

  FamilyState& Family(DdnsFamily family) { return family == DdnsFamily::V4 ? v4_ : v6_; }
  const FamilyState& Family(DdnsFamily family) const { return family == DdnsFamily::V4 ? v4_ : v6_; }
  void Start();
  void Stop();
  void Step();
  void Reload();
  ComponentPath ConfigPath();
  void ParseServerSettings(const std::string& text);
  void ReadNextSiteSettings(std::vector<std::string> folders);
  void ApplySettings();
  void AddUpdateUrl(const std::string& host, const std::string& url, DdnsFamily family);
  void SweepPurged();
  void SendAddressCheck(DdnsFamily family);
  void HandleAddressCheckReply(DdnsFamily family, Reply reply);
  void Pass(DdnsFamily family, bool forced);
  void SendToChildren(uint32_t message, const Value& argument, std::optional<DdnsFamily> family);
  void Arm(int64_t delayMs);
  void CancelPending();
  Value CheckMap(DdnsFamily family) const;

  Fetch fetch_;
  bool checkInFlight_ = false;
  bool reading_ = false;
  DdnsSettings reloadSettings_;
  uint32_t updateMinInterval_ = 120;
  uint32_t updateMaxInterval_ = 7200;
  uint32_t ipCheckInterval_ = 90;
  uint32_t settingsTime_ = 0;
  std::vector<std::string> siteList_;
  FamilyState v4_;
  FamilyState v6_;
  std::vector<std::string> requestHosts_;
  LifetimeGuard guard_;  // last: goes first
};

// One update URL of one family, a child of the updater: sends its GET when
// kicked, then counts down to a retry (after failures) or a refresh (after a
// success, in wall-clock seconds so that the period holds across sleep).
class DynamicDnsUpdateUrl : public ObjectImpl<ContainerObjectBase> {
 public:
  Value Handle(const Value& message, const Value& argument) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;

  uint32_t Countdown() const noexcept { return countdown_; }
  uint32_t ErrorCount() const noexcept { return errorCount_; }
  bool Requesting() const noexcept { return requesting_; }

 protected:
  DynamicDnsUpdateUrl();
  ~DynamicDnsUpdateUrl() override;

 private:
  DdnsFamily FamilyOf();
  std::string Url();
  void Kick();
  void ScheduleUpdate();
  void SendUpdate();
  void ClassifyReply(DynamicDnsUpdater::Reply reply);
  void RecordUpdateResult(const std::string& error, bool hard);
  void StartTick(bool wallClock);
  void Tick(bool wallClock);
  void CallHandle();
  void EndRequest();

  DynamicDnsUpdater* updater_ = nullptr;
  int32_t status_ = 0;
  uint64_t lastOkTime_ = 0;
  uint64_t lastChangeOkTime_ = 0;
  uint32_t countdown_ = 0;
  uint32_t errorCount_ = 0;
  bool neverStarted_ = true;
  bool forced_ = true;
  bool requesting_ = false;
  uint64_t tickWall_ = 0;
  std::string requestHost_;
  LifetimeGuard guard_;  // last: goes first
};

}  // namespace bh
