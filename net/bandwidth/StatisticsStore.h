#pragma once
// The traffic meters of a statistics owner (its own in and out meters, or
// meters the owner keeps, each under a key) and the file that keeps them
// across restarts: "<config>/0_storage/statistics/<name>.dat".
// Start loads the file and saves it again every 120 to 159 seconds in the
// background; the application's "quitting" or Stop (from the owner's
// destroy) cancels what is pending and saves once, synchronously.
//
// File: blocks of (32-bit little-endian length, payload, SHA-1 of the
// payload and of the store's digest key), the payloads joined being a gzip
// stream ended at a sync flush, holding the value map {key: saved meter}
// ({in, out} for traffic owners). The digest key is the store name with a fixed suffix, so a file
// never loads into another store.
//
// Main thread only. The owner keeps the store as a member and calls Stop
// before it goes; nothing pending outlives the store.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/meter/TrafficMeter.h"
#include "core/object/PropertyMap.h"
#include "files/path/ComponentPath.h"
#include "net/NetIds.h"

namespace bh {


// The file bytes of a saved map, and the map of file bytes (nothing when a
// digest does not match or the content does not decode).
std::string EncodeStatisticsFile(std::string_view storeName, const PropertyMap& map);
std::optional<PropertyMap> DecodeStatisticsFile(std::string_view storeName, std::string_view bytes);

// Whether "<name>.dat" is a file name that names exactly one file of the
// statistics folder: what a safe-name pass leaves unchanged.
bool IsSafeStatisticsName(std::string_view storeName);

// One meter of a store and the key of its saved form in the file.
struct StatisticsMeter {
  uint32_t key;
  TrafficMeter* meter;
};

class StatisticsStore {
 public:
  // The store of a traffic owner: its own in and out meters (capacity 2000,
  // range 4096), under the keys "in" and "out".
  StatisticsStore();
  // The store of meters the owner keeps; they must outlive the store.
  explicit StatisticsStore(std::vector<StatisticsMeter> meters);
  ~StatisticsStore();
  StatisticsStore(const StatisticsStore&) = delete;
  StatisticsStore& operator=(const StatisticsStore&) = delete;

  TrafficMeter& In() noexcept { return in_; }
  TrafficMeter& Out() noexcept { return out_; }

  // Listens for the application's "quitting", schedules the first save and
  // loads the file. A name that is no safe file name, or an application
  // without a configuration folder, keeps the meters in memory only:
  // nothing is loaded or saved.
  void Start(std::string storeName);
  // Removes the listener; a pending save is cancelled and made now.
  void Stop();
  // Reads the file into the meters; a missing or damaged file leaves them.
  void Load();
  // Encodes and writes synchronously; file errors are swallowed (the next
  // run starts from the last good file).
  void SaveNow();

  ComponentPath FilePath() const;
  PropertyMap BuildSaveMap();
  bool IsStarted() const noexcept { return listener_ != nullptr; }
  bool IsSavePending() const noexcept { return static_cast<bool>(pendingSave_); }
  const std::string& Name() const noexcept { return name_; }

 private:
  class AppListener;

  void ScheduleSave();
  void SaveInBackground();
  void OnSaved();
  void OnAppStateChanged(const Value& status);
  void RemoveListener();
  std::string Encode();

  std::string name_;
  bool fileBacked_ = false;
  std::function<void()> pendingSave_;
  std::unique_ptr<AppListener> listener_;
  // Continuations hold this, not the store: it is cleared when the store goes.
  std::shared_ptr<StatisticsStore*> self_;
  TrafficMeter in_{2000, 4096, 1};
  TrafficMeter out_{2000, 4096, 1};
  std::vector<StatisticsMeter> meters_;
};

}  // namespace bh
