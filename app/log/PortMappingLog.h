#pragma once
// The port-mapping event log, "upnp": a tree object that takes every event
// of the port mapping manager, keeps the recent lines and hands each
// accepted line to its listeners, following the "UPNP Log Level" and "UPNP
// Log Lines" settings (or its own "loglevel" and "logsize" properties).
//
// Main thread only. It subscribes to the manager when its creation is
// complete and unsubscribes when it is destroyed.
#include <cstdint>
#include <functional>

#include "app/log/EventLog.h"
#include "services/portmap/PortMapSettings.h"

namespace bh {

inline constexpr EventLogKind kPortMappingEventLog{0x68598dacu, kUpnpLogLevelSetting, kUpnpLogLinesSetting};
inline constexpr uint32_t kPortMappingLogName = HashName("upnp");

class PortMappingLog : public CoreEventLogObject {
 public:
  PortMappingLog() : CoreEventLogObject(kPortMappingEventLog) {}

  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;


 private:
  std::function<void()> unsubscribe_;
};

// Makes the log, named "upnp", under `owner` (which may be null); the caller
// gets one reference.
InterfacePtr<IObj> CreatePortMappingLog(IObj* owner);

}  // namespace bh
