#pragma once
// The authoritative DNS server: the current zone, the query meters, and one
// listener per listen spec. Main thread only. Every socket event of the
// listeners and their connections is delivered on the main thread by the
// socket layer's event task, so answering never overlaps a zone rebuild:
// a rebuild swaps in a whole new zone between two events. A connection
// torn down from inside one of its own socket callbacks is freed from a
// later task, never while the socket is still calling it.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/lifetime/InterfacePtr.h"
#include "core/lifetime/LifetimeGuard.h"
#include "core/meter/TrafficMeter.h"
#include "net/address/PackedAddress.h"
#include "net/bandwidth/StatisticsStore.h"
#include "services/dns/DnsAnswer.h"
#include "services/dns/DnsZone.h"

namespace bh {

class DnsListener;
struct IObj;

// The listeners open only once the wall clock has advanced steadily more
// often than this.
inline constexpr uint32_t kDnsSteadyClockSteps = 4;

// The request path's fixed limits; tests shorten the idle time.
struct DnsTransportLimits {
  size_t maxUdpRequest = 1400;
  size_t maxUdpReply = 512;
  size_t maxUdpQueue = 21;
  size_t maxTcpRequest = 4096;
  size_t maxTcpBacklog = 32768;
  size_t maxTcpConnections = 500;
  int64_t tcpIdleMs = 12000;
  int64_t retryMs = 3000;
  int64_t socketErrorRetryMs = 500;
};

// Where the zone texts come from: the configuration folder's
// "0_settings/dns.txt" and each site folder's "0_site/settings/dns.txt".
struct DnsZoneSource {
  std::string configDir;
  std::function<std::optional<int64_t>(const std::string& site)> siteIpMode;
  std::function<std::set<std::string>()> hostAddresses = CollectHostPublicAddresses;
  // While it answers true (the network layer is still starting) a load
  // waits and asks again half a second later.
  std::function<bool()> hold;
};

class DnsServer {
 public:
  // Log lines of the listeners: the text is built only when it is wanted.
  using LogSink = std::function<void(const std::function<std::string()>& text)>;

  DnsServer();
  ~DnsServer();
  DnsServer(const DnsServer&) = delete;
  DnsServer& operator=(const DnsServer&) = delete;

  // Replaces the zone as a whole and reconciles the listeners with the
  // build's listen specs.
  void SetZone(DnsZoneBuild build);
  // Loads the zone from the files (read on the file workers) now and
  // again 16 to 23 seconds after each load while the server runs; starts
  // the statistics the first time. A load whose texts differ from the last
  // writes "Loaded DNS config with N names and M SOAs".
  void StartLoading(DnsZoneSource source);
  uint64_t LoadCount() const noexcept { return loads_; }
  std::shared_ptr<const DnsZone> Zone() const { return zone_; }

  // One request, answered from the current zone and counted.
  [[nodiscard]] std::string ProcessQuery(std::string_view request);

  // Opens a listener per spec not yet open and closes those no longer
  // listed. A spec names no port: all listen on Port().
  void ApplyListenSpecs(const std::vector<std::string>& specs);
  // Stops or restarts every listener.
  void SetRunning(bool running);
  bool Running() const noexcept { return running_; }

  void SetPort(uint16_t port) noexcept { port_ = port; }
  uint16_t Port() const noexcept { return port_; }
  void SetLogSink(LogSink sink) { log_ = std::move(sink); }
  void Log(const std::function<std::string()>& text) const {
    if (log_) log_(text);
  }
  DnsTransportLimits& Limits() noexcept { return limits_; }
  const DnsQueryMeters& Meters() const noexcept { return meters_; }
  // The answered queries of one kind over time (each counts 3600, so that
  // a rate reads as queries per hour), kept in the statistics file
  // "stats_dns" from StartStatistics on and saved once more when the
  // server goes.
  TrafficMeter& QueryMeter(DnsMeter meter) noexcept { return queryMeters_[static_cast<size_t>(meter)]; }
  void StartStatistics() { stats_.Start("stats_dns"); }
  StatisticsStore& Statistics() noexcept { return stats_; }
  // Unix seconds for SOA date serials.
  void SetClock(std::function<uint64_t()> clock) { clock_ = std::move(clock); }

  // The listener of a spec, or null.
  DnsListener* FindListener(const std::string& spec) const;
  // Its object (a DnsUdpListener or DnsTcpListener tree object), or null.
  IObj* FindListenerObject(const std::string& spec) const;
  size_t ListenerCount() const noexcept { return listeners_.size(); }

  // The object whose children the listener objects become (the DNS
  // service object), or none; set before the first listener is made.
  void SetOwnerObject(IObj* owner) noexcept { owner_ = owner; }
  // Called after each reconciliation of the listeners with the specs.
  void SetListenersAppliedHook(std::function<void()> hook) { listenersApplied_ = std::move(hook); }
  // The steady advances of the wall clock seen (ClockStepCount).
  uint32_t ClockSteps() const;
  // Asks the gateway to forward a listen address's port for a protocol
  // (the HashName of "udp" or "tcp"); the answer gives the mapping back.
  using PortMapFunction = std::function<std::function<void()>(const PackedAddress& address, uint32_t protocol)>;
  void SetPortMapper(PortMapFunction mapper) { portMapper_ = std::move(mapper); }
  std::function<void()> MapPort(const PackedAddress& address, uint32_t protocol) const;

 private:
  std::shared_ptr<const DnsZone> zone_;
  DnsQueryMeters meters_;
  TrafficMeter queryMeters_[static_cast<size_t>(DnsMeter::Count)] = {
      TrafficMeter(2000, 4096, 3600), TrafficMeter(2000, 4096, 3600), TrafficMeter(2000, 4096, 3600),
      TrafficMeter(2000, 4096, 3600), TrafficMeter(2000, 4096, 3600)};
  StatisticsStore stats_;
  void LoadNow();
  void ListSiteFolders();
  void LoadNextSite(std::vector<std::string> folders);
  void Build();
  void ArmReload();
  std::map<std::string, std::string> loadTexts_;

  // One listener per protocol and address: specs that differ only in the
  // case of their prefix share it.
  std::map<std::string, InterfacePtr<IObj>> listeners_;
  void DestroyListener(const InterfacePtr<IObj>& listener);
  IObj* owner_ = nullptr;
  PortMapFunction portMapper_;
  std::function<void()> listenersApplied_;
  std::optional<DnsZoneSource> source_;
  std::map<std::string, std::string> lastTexts_;
  bool loadedOnce_ = false;
  uint64_t loads_ = 0;
  bool running_ = true;
  uint16_t port_ = 53;
  LogSink log_;
  DnsTransportLimits limits_;
  std::function<uint64_t()> clock_;
  // Last, so that it goes first: the reload chain's step in flight (a
  // timer, a file read or the folder listing).
  LifetimeGuard reload_;
};

}  // namespace bh
