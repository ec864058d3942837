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

class PortMappingLog : public ObjectImpl<ContainerObjectBase, IEventLog> {
 public:
  PortMappingLog() : core_(*this, *this, kPortMappingEventLog) {}

  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;

  void AddListener(IEventLogListener* listener) override { core_.AddListener(listener); }
  uint32_t RemoveListener(IEventLogListener* listener) override { return core_.RemoveListener(listener); }
  std::vector<std::string> GetLines() override { return core_.GetLines(); }
  uint32_t GetMaxLines() override { return core_.GetMaxLines(); }
  uint32_t GetLevel() override { return core_.GetLevel(); }
  uint32_t GetLogId() override { return core_.GetLogId(); }
  void Log(uint32_t level, TextFunction text) override { core_.Log(level, std::move(text)); }
  uint32_t Clear() override { return core_.Clear(); }

 private:
  EventLogCore core_;
  std::function<void()> unsubscribe_;
};

// Makes the log, named "upnp", under `owner` (which may be null); the caller
// gets one reference.
InterfacePtr<IObj> CreatePortMappingLog(IObj* owner);

}  // namespace bh
