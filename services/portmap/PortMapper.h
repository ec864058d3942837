#pragma once
// The port mapping manager: keeps the listening ports that listeners file
// mapped on every private gateway of the machine, by NAT-PMP first and by
// UPnP IGD after a NAT-PMP failure; renews mappings older than 900 seconds
// (asking for 898-second leases), retries failed ones, deletes those no
// longer wanted or whose gateway is gone, and reports what it does to its
// listeners as leveled events.
//
// A process-wide module: its state is static and touched only on the main
// thread. At most one mapping or deletion is in flight; one pending handle
// stands for the single thing the manager waits for.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/object/HashName.h"
#include "core/object/Value.h"
#include "services/portmap/PortMapCommon.h"
#include "services/portmap/UpnpActions.h"

namespace bh {

// Withdraws (or unsubscribes) what it was returned for. Copies refer to the
// same request; invoke one at most once, on the main thread. Dropping it
// without invoking leaves the request filed.
using PortMapperHandle = std::function<void()>;

// A loopback address files nothing and gets a handle that does nothing.
PortMapperHandle PortMapperStart(const PackedAddress& localAddress, uint32_t protocol);
PortMapperHandle AddPortMappingListener(PortMapLogSink listener);
void NotifyPortMappingListeners(uint32_t level, const PortMapText& text);
// Cancels what is pending; mappings made so far run out with their lease.
void PortMapperStop();

enum class PortMappingKind : uint32_t {
  None = 0,
  Upnp = 0x7c9f22e8u,
  UpnpFail = 0x2bfff024u,
  NatPmp = 0x0f9349b5u,
  NatPmpFail = 0xd714b571u,
};
static_assert(static_cast<uint32_t>(PortMappingKind::Upnp) == HashName("upnp"));
static_assert(static_cast<uint32_t>(PortMappingKind::UpnpFail) == HashName("upnpfail"));
static_assert(static_cast<uint32_t>(PortMappingKind::NatPmp) == HashName("natpmp"));
static_assert(static_cast<uint32_t>(PortMappingKind::NatPmpFail) == HashName("natpmpfail"));

// One completed mapping attempt.
struct PortMappingRecord {
  Value mapping;  // the UpnpMappingRecord of a UPnP mapping; else empty
  bool failing = false;
  uint32_t time = 0;  // Unix seconds when the attempt completed
  uint32_t protocol = 0;
  uint32_t port = 0;
  PackedAddress gateway;
  PortMappingKind kind = PortMappingKind::None;
};

inline constexpr uint32_t kPortMapLease = 898;
inline constexpr uint32_t kPortMapRenewSeconds = 900;
inline constexpr uint32_t kPortMapRetrySeconds = 180;

// What the manager calls. Tests replace them; the defaults are the real
// gateway list, wall clock check, random source and clients.
struct PortMapperServices {
  std::function<std::vector<PackedAddress>()> listGateways;
  std::function<uint32_t()> clockStepCount;
  std::function<uint32_t()> random;
  std::function<PortMapCancel(const PackedAddress& gateway, uint32_t protocol, uint32_t port, uint32_t lifetime,
                              PortMapLogSink log, PortMapDone done)>
      natPmpMap;
  std::function<PortMapCancel(const PackedAddress& gateway, uint32_t protocol, uint32_t port, PortMapLogSink log,
                              PortMapDone done)>
      natPmpUnmap;
  std::function<PortMapCancel(const PackedAddress& gateway, uint32_t protocol, uint32_t port, uint32_t lease,
                              std::string description, UpnpAddMode mode, PortMapLogSink log,
                              std::function<void(Value record, uint32_t error)> done)>
      upnpMap;
  std::function<PortMapCancel(const Value& record, bool quick, PortMapLogSink log, PortMapDone done)> upnpUnmap;

  static PortMapperServices Real();
};
PortMapperServices& GetPortMapperServices();

// Observation and reset for tests and diagnostics.
std::vector<PortMappingRecord> GetPortMappingRecords();
size_t PortMappingRequestCount();
bool PortMapperHasPending();
uint32_t PortMapperCountdown();
// Cancels what is pending and forgets requests, records, listeners, the
// countdown and the no-gateway note; the services become the real ones.
void ResetPortMapper();

}  // namespace bh
