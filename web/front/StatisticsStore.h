#pragma once
// The base of service objects that keep traffic meters across restarts in
// one store file, "0_storage/statistics/<name>.dat" below the configuration
// folder: loaded at the second set-up phase, saved in the background every
// 120 to 159 seconds, and saved at once when the application starts
// quitting or, with a save still pending, when the object is destroyed.
// The file is a value map, gzip-compressed, in digest-checked blocks keyed
// by the store's name, so a file only loads into the store that wrote it.
// The derived class says what the map holds. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/object/IObsProp.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "files/path/ComponentPath.h"

namespace bh {

inline constexpr uint32_t kStatisticsBlockSize = 16384;

// The digest key text of a store.
std::string StatisticsKeyText(const std::string& storeName);
// A store file's bytes for `map`, and the map of such bytes (throws on a
// digest mismatch, a damaged compressed stream or a file that ends early).
std::string EncodeStatisticsFile(const std::string& storeName, const PropertyMap& map);
PropertyMap DecodeStatisticsFile(const std::string& storeName, const std::string& bytes);

class StatisticsStore : public ContainerObjectBase, private IPropObs {
 public:
  void* Cast(InterfaceId id) override { return ContainerObjectBase::Cast(id); }
  void AddRef() override {}
  void Release() override {}

  // The store's start: listens to the application's run state, schedules
  // the first save and loads the file.
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override;
  // Writes the store now, synchronously; failures are ignored.
  void SaveNow();
  // The store's part of destruction: stops listening, saves when a save
  // was pending; the derived class then destroys its children.
  void EndStore();

  ComponentPath StorePath();
  bool HasPendingSave() const noexcept { return static_cast<bool>(pendingSave_); }

 protected:
  explicit StatisticsStore(std::string storeName) : storeName_(std::move(storeName)) {}
  ~StatisticsStore() override;

  // The derived class's state as saved, and its restore from such a map
  // (an empty map when the file is missing or damaged is never passed:
  // the state then stays fresh).
  virtual PropertyMap SaveState() = 0;
  virtual void RestoreState(const PropertyMap& saved) = 0;

 private:
  // IPropObs: the application's run state.
  void OnPropertyChanged(const ObjRef<IObj>& source, const Value& key, const Value& newValue,
                         const Value& oldValue) override;
  void ScheduleSave();
  void SaveInBackground();
  void Load();

  std::string storeName_;
  std::function<void()> pendingSave_;
  std::function<void()> unsubscribe_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace bh
