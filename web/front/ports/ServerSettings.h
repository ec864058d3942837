#pragma once
// The object that runs the network side of the server (type "ports" of the
// ports service): while "running" it reads the server-wide server.txt once
// the sites are loaded and the wall clock is steady, applies it together
// with every site's own server settings, and does so again every 12
// seconds. Applying sets the outgoing-connection settings of the server and
// of each site, each site's listen entries, main ports and IP mode, the
// server's combined IP mode and port-mapping switch, and keeps one Listener
// child per listen entry. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"

namespace bh {

struct IChildList;
struct IProp;

namespace ports {

inline constexpr uint32_t kReloadSeconds = 12;
inline constexpr uint32_t kWaitSeconds = 1;

// The site's own server.txt keys: "site_server_settings" when the site
// publishes it, else "server_settings".
const PropertyMap& SiteOwnSettings(IProp& site);

// Removes and destroys every child whose "purge" is true.
void PurgeMarkedChildren(IChildList* list);

class ServerSettings : public ObjectImpl<ContainerObjectBase> {
 public:
  // ISetup
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;
  // IProp: "running" starts and stops the network side.
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;

  // Reads server.txt when the sites are loaded and the clock is steady;
  // otherwise tries again in a second.
  void Load();
  // Applies the contents of the server-wide server.txt.
  void Apply(std::string_view contents);

  bool HasPendingStep() const noexcept { return static_cast<bool>(pending_); }

 protected:
  ServerSettings() = default;
  ~ServerSettings() override;

 private:
  void StartNetwork();
  void StopNetwork();
  void ScheduleLoadAfter(uint32_t seconds);
  void ReportOnionKey(const std::string& siteName, const std::string& key);

  std::function<void()> pending_;
  // The onion-key faults already reported, by site name, so that one
  // fault is told once rather than at every application.
  std::map<std::string, size_t> reportedKeyFaults_;
};

}  // namespace ports
}  // namespace bh
