#pragma once
// The dynamic-DNS updater: once a second it decides whether the public
// IPv4 or IPv6 address must be checked (an HTTP GET whose body is the
// address) and whether an update pass is due (an address changed, or the
// longest interval passed), and each update URL then sends its GET,
// classifies the reply and waits to retry or refresh. Main thread only;
// time comes from the program's clocks, so tests drive it with a manual
// clock. Update URLs carry credentials: log lines show them only through
// LogSafeUrl.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/object/PropertyMap.h"
#include "net/NetError.h"
#include "net/address/PackedAddress.h"
#include "services/ddns/DdnsSettings.h"

namespace bh {

class DynamicDnsUpdater {
 public:
  struct Reply {
    uint32_t status = 0;
    std::string ddnsTtl;  // the "ddns-ttl" header, or empty
    std::string body;
    NetErrorCode code = 0;
  };
  // Starts a GET for `url` over `family` and answers its cancel handle; the
  // completion is called once unless cancelled.
  using Fetch =
      std::function<std::function<void()>(const std::string& url, DdnsFamily family, std::function<void(Reply)> done)>;
  using LogSink = std::function<void(const std::string& line)>;

  // The default fetch goes through the HTTP client with the limits that
  // keep a reply small.
  explicit DynamicDnsUpdater(Fetch fetch = {});
  ~DynamicDnsUpdater();
  DynamicDnsUpdater(const DynamicDnsUpdater&) = delete;
  DynamicDnsUpdater& operator=(const DynamicDnsUpdater&) = delete;

  // Where the settings come from at each reload (every 180 s and after
  // Refresh). Children named again keep their state.
  void SetSettingsLoader(std::function<DdnsSettings()> loader) { loader_ = std::move(loader); }
  void SetLogSink(LogSink sink) { log_ = std::move(sink); }
  void SetRunning(bool running);
  void Refresh() { settingsTime_ = 0; }

  const PackedAddress& Address(DdnsFamily family) const { return Family(family).address; }
  const std::string& CheckError(DdnsFamily family) const { return Family(family).checkError; }
  // The last update error of a URL: nothing before the first result, an
  // empty text after a success.
  std::optional<std::string> UpdateError(const std::string& url, DdnsFamily family) const;
  size_t UpdateUrlCount() const noexcept { return urls_.size(); }
  // Whether an address check or an update request is on the wire.
  bool RequestInFlight() const;

 private:
  struct FamilyState {
    std::string checkUrl;
    std::string checkError;
    PackedAddress address;
    uint32_t checkTime = 0;
    uint32_t updateTime = 0;
    bool changed = false;
    bool checking = false;
  };
  struct UpdateUrl;

  FamilyState& Family(DdnsFamily family) { return family == DdnsFamily::V4 ? v4_ : v6_; }
  const FamilyState& Family(DdnsFamily family) const { return family == DdnsFamily::V4 ? v4_ : v6_; }
  void Step();
  void Reload();
  void SendAddressCheck(DdnsFamily family);
  void HandleAddressCheckReply(DdnsFamily family, Reply reply);
  void Pass(DdnsFamily family, bool forced);
  void Arm(int64_t delayMs);
  void CancelPending();
  void Log(const std::string& line) const {
    if (log_) log_(line);
  }

  Fetch fetch_;
  std::function<DdnsSettings()> loader_;
  LogSink log_;
  bool running_ = false;
  bool checkInFlight_ = false;
  uint32_t updateMinInterval_ = 120;
  uint32_t updateMaxInterval_ = 7200;
  uint32_t ipCheckInterval_ = 90;
  uint32_t settingsTime_ = 0;
  FamilyState v4_;
  FamilyState v6_;
  std::function<void()> pending_;
  std::vector<std::shared_ptr<UpdateUrl>> urls_;
};

}  // namespace bh
