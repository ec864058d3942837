#include "services/portmap/PortMapper.h"

#include <cassert>
#include <cstdlib>
#include <list>
#include <memory>
#include <utility>

#include "base/text/NumberText.h"
#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/registry/AppIdentity.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"
#include "net/adapters/LocalAdapters.h"
#include "files/jobs/CancelHandle.h"
#include "services/portmap/NatPmpClient.h"
#include "services/portmap/UpnpMapFlow.h"

namespace bh {

namespace {

struct PortMappingRequest {
  PackedAddress address;
  uint32_t protocol = 0;
};

struct PortMapperState {
  std::list<std::shared_ptr<PortMappingRequest>> requests;
  std::list<PortMappingRecord> records;
  std::list<std::shared_ptr<PortMapLogSink>> listeners;
  std::function<void()> pending;
  uint32_t countdown = 0;
  bool noGatewayNoted = false;
  PortMapperServices services = PortMapperServices::Real();
};

PortMapperState& PortMapState() {
  static PortMapperState* state = new PortMapperState();
  return *state;
}

constexpr uint64_t kPortMapMs = 1'000'000;

std::function<void()> PortMapAfter(uint64_t delayNs, std::function<void()> task) {
  return GetNetworkApplication().ScheduleAt(MonotonicNanoseconds() + delayNs, std::move(task));
}

void CancelPortMapPending() {
  if (PortMapState().pending) std::exchange(PortMapState().pending, nullptr)();
}

uint16_t PortOfRequest(const PortMappingRequest& request) { return PackedPort(request.address); }

std::string PortMapPortText(uint32_t protocol, uint32_t port) {
  return (protocol == kPortMapTcp ? "TCP port " : "UDP port ") + UIntToString(port);
}

std::string PortMapWhereText(uint32_t protocol, uint32_t port, const PackedAddress& gateway) {
  return PortMapPortText(protocol, port) + " on gateway " + AddressToString(gateway);
}

void SchedulePortMapperStep();
void RunPortMapperStep();

void ClampPortMapCountdown() {
  if (PortMapState().countdown >= 3) PortMapState().countdown = 2;
}

// The one-second tick that counts down to the next step while nothing is
// in flight. The cell holds the cancel action of the run to come.
void RunPortMapperTick(const CancelSlotPtr& cell) {
  auto cancelled = std::make_shared<bool>(false);
  cell->Set([cancelled] { *cancelled = true; });
  PortMapperState& state = PortMapState();
  if (state.countdown != 0) {
    --state.countdown;
  } else {
    CancelPortMapPending();
    SchedulePortMapperStep();
  }
  if (*cancelled) return;
  cell->Set(PortMapAfter(1000 * kPortMapMs, [cell] { RunPortMapperTick(cell); }));
}

void ArmPortMapperTick() {
  CancelSlotPtr cell = MakeCancelSlot();
  cell->Set(PostCancellableTask(GetNetworkTaskQueue(), [cell] { RunPortMapperTick(cell); }));
  PortMapState().pending = CancelHandle(cell);
}

// What the manager remembers of the record a new attempt replaces.
struct PortMapAttempt {
  PackedAddress gateway;
  uint32_t protocol = 0;
  uint32_t port = 0;
  PortMappingKind kind = PortMappingKind::None;
  bool failing = false;
};

PortMapLogSink PortMapMappingSink(const char* method, const PortMapAttempt& context) {
  return [method, context](uint32_t level, PortMapText text) {
    const uint32_t eventLevel = context.failing || level != 0 ? 2 : 1;
    NotifyPortMappingListeners(eventLevel, [method, context, text] {
      return std::string(method) + " mapping " + PortMapWhereText(context.protocol, context.port, context.gateway) +
             " - " + text();
    });
  };
}

PortMapLogSink PortMapUnmappingSink(const char* method, const PortMapAttempt& context) {
  return [method, context](uint32_t level, PortMapText text) {
    NotifyPortMappingListeners(level + 1, [method, context, text] {
      return std::string(method) + " unmapping " + PortMapWhereText(context.protocol, context.port, context.gateway) +
             " - " + text();
    });
  };
}

void AppendPortMapRecord(const PortMapAttempt& context, Value mapping, bool failing, PortMappingKind kind) {
  PortMappingRecord record;
  record.mapping = std::move(mapping);
  record.failing = failing;
  record.time = static_cast<uint32_t>(UnixTimeNow());
  record.protocol = context.protocol;
  record.port = context.port;
  record.gateway = context.gateway;
  record.kind = kind;
  PortMapState().records.push_back(std::move(record));
}

void OnPortMapNatPmpDone(const PortMapAttempt& context, uint32_t error) {
  PortMapState().pending = nullptr;
  if (error == 0) {
    const uint32_t level = context.kind == PortMappingKind::None || context.failing ? 1 : 2;
    NotifyPortMappingListeners(level, [context] {
      return "NAT-PMP mapped " + PortMapWhereText(context.protocol, context.port, context.gateway);
    });
  }
  AppendPortMapRecord(context, Value(), error != 0 && context.failing,
               error == 0 ? PortMappingKind::NatPmp : PortMappingKind::NatPmpFail);
  SchedulePortMapperStep();
}

void OnPortMapUpnpDone(const PortMapAttempt& context, Value mapping, uint32_t error) {
  PortMapState().pending = nullptr;
  if (error == 0) {
    const uint32_t level = context.kind == PortMappingKind::NatPmpFail || context.failing ? 1 : 2;
    NotifyPortMappingListeners(level, [context] {
      return "UPNP mapped " + PortMapWhereText(context.protocol, context.port, context.gateway);
    });
  }
  AppendPortMapRecord(context, std::move(mapping), error != 0, error == 0 ? PortMappingKind::Upnp : PortMappingKind::UpnpFail);
  if (!context.failing && error != 0) {
    NotifyPortMappingListeners(1, [context] {
      return "Mapping " + PortMapWhereText(context.protocol, context.port, context.gateway) + " will be retried every 5 minutes";
    });
  }
  SchedulePortMapperStep();
}

void OnPortMapUnmapped(const char* method, const PortMapAttempt& context, uint32_t error) {
  PortMapState().pending = PortMapAfter(1000 * kPortMapMs, [] {
    PortMapState().pending = nullptr;
    SchedulePortMapperStep();
  });
  if (error == 0) {
    NotifyPortMappingListeners(1, [method, context] {
      return std::string(method) + " unmapped " + PortMapWhereText(context.protocol, context.port, context.gateway);
    });
  }
}

void StartPortMapDeletion(const PortMappingRecord& record) {
  PortMapperState& state = PortMapState();
  PortMapAttempt context{record.gateway, record.protocol, record.port, record.kind, false};
  if (record.kind == PortMappingKind::Upnp) {
    state.pending = state.services.upnpUnmap(record.mapping, false, PortMapUnmappingSink("UPNP", context),
                                             [context](uint32_t error) { OnPortMapUnmapped("UPNP", context, error); });
  } else {
    state.pending = state.services.natPmpUnmap(record.gateway, record.protocol, record.port,
                                               PortMapUnmappingSink("NAT-PMP", context),
                                               [context](uint32_t error) { OnPortMapUnmapped("NAT-PMP", context, error); });
  }
}

void StartPortMapUpnpAttempt(const PortMapAttempt& context) {
  PortMapperState& state = PortMapState();
  state.pending = state.services.upnpMap(
      context.gateway, context.protocol, context.port, kPortMapLease, GetAppDisplayName(), UpnpAddMode::RemoveFirst,
      PortMapMappingSink("UPNP", context),
      [context](Value mapping, uint32_t error) { OnPortMapUpnpDone(context, std::move(mapping), error); });
}

void StartPortMapping(const PortMapAttempt& context) {
  PortMapperState& state = PortMapState();
  if (context.kind == PortMappingKind::Upnp || context.kind == PortMappingKind::NatPmpFail) {
    state.pending = PortMapAfter(2000 * kPortMapMs, [context] {
      PortMapState().pending = nullptr;
      StartPortMapUpnpAttempt(context);
    });
    return;
  }
  state.pending = state.services.natPmpMap(context.gateway, context.protocol, context.port, kPortMapLease,
                                           PortMapMappingSink("NAT-PMP", context),
                                           [context](uint32_t error) { OnPortMapNatPmpDone(context, error); });
}

bool HasPortMapRequestFor(uint32_t protocol, uint32_t port) {
  for (const auto& request : PortMapState().requests) {
    if (request->protocol == protocol && PortOfRequest(*request) == port) return true;
  }
  return false;
}

bool PortMapFamilyFits(const PackedAddress& address, const PackedAddress& gateway) {
  if (IsPackedIpv4(address)) return IsPackedIpv4(gateway);
  if (IsPackedIpv6(address)) return IsPackedIpv6(gateway);
  return true;
}

void RunPortMapperStep() {
  PortMapperState& state = PortMapState();
  const std::vector<PackedAddress> gateways = state.services.listGateways();
  const uint32_t now = static_cast<uint32_t>(UnixTimeNow());
  auto isGateway = [&gateways](const PackedAddress& gateway) {
    for (const PackedAddress& g : gateways) {
      if (g == gateway) return true;
    }
    return false;
  };

  for (auto it = state.records.begin(); it != state.records.end();) {
    if (isGateway(it->gateway) && HasPortMapRequestFor(it->protocol, it->port)) {
      ++it;
      continue;
    }
    PortMappingRecord record = std::move(*it);
    it = state.records.erase(it);
    if (!record.failing) return StartPortMapDeletion(record);
  }

  if (gateways.empty()) {
    if (state.requests.empty()) {
      if (!state.records.empty()) ArmPortMapperTick();
      return;
    }
    if (!state.noGatewayNoted) {
      state.noGatewayNoted = true;
      NotifyPortMappingListeners(1, [] {
        return std::string(
            "Port mapping is selected, but there are no gateways with a private IP in this machine's routing table");
      });
    }
    return ArmPortMapperTick();
  }

  for (const PackedAddress& gateway : gateways) {
    for (const auto& request : state.requests) {
      if (!PortMapFamilyFits(request->address, gateway)) continue;
      const uint32_t port = PortOfRequest(*request);
      PortMapAttempt context{gateway, request->protocol, port, PortMappingKind::None, false};
      bool served = false;
      for (auto it = state.records.begin(); it != state.records.end();) {
        if (it->gateway != gateway || it->port != port || it->protocol != request->protocol) {
          ++it;
          continue;
        }
        const uint32_t age = now - it->time;
        const uint32_t limit = it->failing ? kPortMapRetrySeconds : kPortMapRenewSeconds;
        if (it->kind != PortMappingKind::NatPmpFail && age <= limit) {
          served = true;
          break;
        }
        context.kind = it->kind;
        context.failing = it->failing;
        it = state.records.erase(it);
      }
      if (!served) return StartPortMapping(context);
    }
  }
  if (state.records.empty() && state.requests.empty()) return;
  ArmPortMapperTick();
}

void SchedulePortMapperStep() {
  PortMapperState& state = PortMapState();
  CancelPortMapPending();
  if (state.countdown == 0) state.countdown = state.services.random() % 4 + 3;
  if (state.services.clockStepCount() > 3) {
    state.pending = PortMapAfter(400 * kPortMapMs, [] {
      PortMapState().pending = nullptr;
      RunPortMapperStep();
    });
  } else {
    state.pending = PortMapAfter(1000 * kPortMapMs, [] {
      PortMapState().pending = nullptr;
      SchedulePortMapperStep();
    });
  }
}

}  // namespace

PortMapperServices PortMapperServices::Real() {
  PortMapperServices services;
  services.listGateways = [] { return ListGatewayAddresses(); };
  services.clockStepCount = [] { return ClockStepCount(); };
  services.random = [] { return static_cast<uint32_t>(std::rand()); };
  services.natPmpMap = NatPmpMap;
  services.natPmpUnmap = NatPmpUnmap;
  services.upnpMap = [](const PackedAddress& gateway, uint32_t protocol, uint32_t port, uint32_t lease,
                        std::string description, UpnpAddMode mode, PortMapLogSink log,
                        std::function<void(Value, uint32_t)> done) {
    return UpnpMapPort(gateway, protocol, port, lease, description, mode, std::move(log), std::move(done));
  };
  services.upnpUnmap = UpnpUnmapPort;
  return services;
}

PortMapperServices& GetPortMapperServices() { return PortMapState().services; }

PortMapperHandle PortMapperStart(const PackedAddress& localAddress, uint32_t protocol) {
  assert(OnNetworkMainThread());
  if (IsLoopbackAddress(localAddress)) return [] {};
  PortMapperState& state = PortMapState();
  if (!state.pending) {
    state.pending = PortMapAfter(1400 * kPortMapMs, [] {
      PortMapState().pending = nullptr;
      SchedulePortMapperStep();
    });
  }
  ClampPortMapCountdown();
  auto request = std::make_shared<PortMappingRequest>(PortMappingRequest{localAddress, protocol});
  state.requests.push_back(request);
  std::weak_ptr<PortMappingRequest> weak = request;
  return [weak] {
    std::shared_ptr<PortMappingRequest> live = weak.lock();
    if (!live) return;
    PortMapState().requests.remove(live);
    ClampPortMapCountdown();
  };
}

PortMapperHandle AddPortMappingListener(PortMapLogSink listener) {
  assert(OnNetworkMainThread());
  auto entry = std::make_shared<PortMapLogSink>(std::move(listener));
  PortMapState().listeners.push_back(entry);
  std::weak_ptr<PortMapLogSink> weak = entry;
  return [weak] {
    if (std::shared_ptr<PortMapLogSink> live = weak.lock()) PortMapState().listeners.remove(live);
  };
}

void NotifyPortMappingListeners(uint32_t level, const PortMapText& text) {
  // A listener may unsubscribe (itself or another) while it is told.
  const std::vector<std::shared_ptr<PortMapLogSink>> listeners(PortMapState().listeners.begin(), PortMapState().listeners.end());
  for (const auto& listener : listeners) (*listener)(level, text);
}

void PortMapperStop() {
  assert(OnNetworkMainThread());
  CancelPortMapPending();
}

std::vector<PortMappingRecord> GetPortMappingRecords() {
  return std::vector<PortMappingRecord>(PortMapState().records.begin(), PortMapState().records.end());
}
size_t PortMappingRequestCount() { return PortMapState().requests.size(); }
bool PortMapperHasPending() { return static_cast<bool>(PortMapState().pending); }
uint32_t PortMapperCountdown() { return PortMapState().countdown; }

void ResetPortMapper() {
  PortMapperState& state = PortMapState();
  CancelPortMapPending();
  state.requests.clear();
  state.records.clear();
  state.listeners.clear();
  state.countdown = 0;
  state.noGatewayNoted = false;
  state.services = PortMapperServices::Real();
}

}  // namespace bh
