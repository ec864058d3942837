#pragma once
// The one object that owns every site (type "sites" of the sites service).
// While the server runs ("running"), a reload cycle reads the server-wide
// "0_settings" files into properties, applies the compression and file
// caching switches of server.txt to the process, lists the configuration
// folder and keeps one site object per site folder (a folder holding
// "0_stopped.txt" counts as absent); the cycle repeats every 25 to 32
// seconds. "running" is passed on to the sites, "ready" is computed from
// them, and the seven request meters are kept in the statistics store
// "stats_requests". Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/meter/TrafficMeter.h"
#include "core/object/ObjectBases.h"
#include "net/bandwidth/StatisticsStore.h"
#include "web/site/library/LibraryKeys.h"

namespace bh {

// Copies the compression and file caching switches of a server-wide
// server.txt map into the process.
void ApplyHttpServerSettings(const PropertyMap& serverSettings);

// The meters' property names, in meter order: page views, file downloads,
// file uploads, folder listings, topic lists, topic views, other requests.
inline constexpr std::array<const char*, 7> kRequestMeterNames = {
    "st_pageview", "st_filedl", "st_fileul", "st_browsedir", "st_listtopics", "st_topicview", "st_other"};

class SitesService : public ContainerObjectBase {
 public:
  static constexpr uint32_t kTypeSites = HashName("sites");
  static constexpr uint32_t kSiteListChanged = library::kMsgWeakRefresh;
  static constexpr uint32_t kFirstCountdownMin = 25;

  void* Cast(InterfaceId id) override { return ContainerObjectBase::Cast(id); }
  void AddRef() override {}
  void Release() override {}

  // ISetup
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;
  // IProp: "ready" and "not_loading" are computed; "running" goes to the sites.
  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  // IMsg: "reload" brings the next cycle to the second tick from now.
  Value Handle(const Value& message, const Value& argument) override;

  // Starts a reload cycle, cancelling whatever step is pending.
  void StartReloadCycle();

  TrafficMeter& Meter(size_t index) { return meters_[index]; }
  uint32_t Countdown() const noexcept { return countdown_; }
  bool HasPendingStep() const noexcept { return static_cast<bool>(pendingStep_); }
  bool Scanned() const noexcept { return scanned_; }
  bool CycleRunning() const noexcept { return !notLoading_; }
  bool HasPendingSave() const noexcept { return stats_.IsSavePending(); }
  // The configuration folder: the application object's "config_path".
  ComponentPath ConfigPath();

 protected:
  SitesService();
  ~SitesService() override;

 private:
  void ReadSettingsFile(const ComponentPath& path, std::function<void(std::string)> then);
  void LoadCustomFolder();
  void ReadCustomFiles(std::vector<std::string> names, std::shared_ptr<PropertyMap> snippets);
  void ListConfigurationFolder();
  void Scan(const std::vector<std::string>& names);
  void FinishCycle();
  void OnTick();
  void DumpObjects();
  ComponentPath SettingsPath(const std::string& name);
  ComponentPath CustomPath(const std::string& name);

  std::array<TrafficMeter, 7> meters_;
  // Keeps the meters across restarts in "stats_requests".
  StatisticsStore stats_;
  bool notLoading_ = false;
  bool scanned_ = false;
  std::function<void()> pendingStep_;
  uint32_t countdown_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace bh
