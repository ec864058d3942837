#pragma once
// The application object: the program's own top object, without owner. The
// services, the "upnp" object, the files log, the library and the onion
// object are its children; other modules reach it through GetAppObject.
// It runs the start-up as a chain of posted steps (options, single-instance
// lock, settings stores, core objects, user interface, "running") and its
// counterpart when the program ends. Its "load_status" property is the
// application-wide start-up signal.
//
// It is built in layers on the settings-store layer: start-with-the-system
// registration, automatic shutdown, the main event log and the application
// layer; a property change reaches the storage folder first, then the
// update check, then the listeners and the settings stores, then each
// layer from the bottom up.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/log/EventLog.h"
#include "app/settings/SettingsStore.h"
#include "app/startup/StartOptions.h"
#include "core/lifetime/LifetimeGuard.h"
#include "core/object/ObjectImpl.h"
#include "core/registry/IEventLog.h"
#include "app/AppIds.h"

namespace bh {

class AutoShutdown;
class UpdateCheck;

// The application layer's own interface, through which the loop-end hook
// reaches the first half of the teardown.
struct IAppObject : IObj {
  static constexpr InterfaceId kId = 0x0d56daf2u;
  virtual void PrepareShutdown() = 0;

 protected:
  ~IAppObject() = default;
};

namespace app_key {
inline constexpr uint32_t kRunning = HashName("running");
inline constexpr uint32_t kStartTime = HashName("start_time");
inline constexpr uint32_t kShutdown = HashName("shutdown");
inline constexpr uint32_t kShutdownOk = HashName("shutdown_ok");
}  // namespace app_key

// The exit code of a start-up that could not go on (no configuration
// folder, no storage folder).
inline constexpr int32_t kExitStartupFailed = 1;

// What the program's start-with-the-system entry is written with; the
// desktop integration by default, tests record.
struct AutoStartWriter {
  std::function<void(const std::string& arguments)> write;
  std::function<void()> remove;
};

class AppObject : public ObjectImpl<SettingsStore, IEventLog, IAppObject> {
 public:
  AppObject();
  ~AppObject() override;

  // ISetup
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;
  // IProp. Reads answer the usage meters by their keys (core/ids/CoreIds.h),
  // then "shutdown_ok", then the stored properties.
  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  // IMsg
  Value Handle(const Value& message, const Value& argument) override;
  // IAppObject
  void PrepareShutdown() override;

  // IEventLog: the main log.
  void AddListener(IEventLogListener* listener) override { log_.AddListener(listener); }
  uint32_t RemoveListener(IEventLogListener* listener) override { return log_.RemoveListener(listener); }
  std::vector<std::string> GetLines() override { return log_.GetLines(); }
  uint32_t GetMaxLines() override { return log_.GetMaxLines(); }
  uint32_t GetLevel() override { return log_.GetLevel(); }
  uint32_t GetLogId() override { return log_.GetLogId(); }
  void Log(uint32_t level, TextFunction text) override { log_.Log(level, std::move(text)); }
  uint32_t Clear() override { return log_.Clear(); }

  // The steps, public for the tests that drive them one by one.
  void RunOptionStep();
  void LockOrHandOver();
  void OnCommandReceived(const std::string& text);
  void HandOffCommands();
  // The end of the start delay: early when another instance asked this one
  // to show itself (the start flags are then cleared).
  void OnDelayComplete(bool early);
  void RunColorMigration();
  void EvaluateStartWithSystem();

  bool StartHidden() const noexcept { return startHidden_; }
  bool StartMinimized() const noexcept { return startMinimized_; }
  size_t ReceivedCommandCount() const noexcept { return receivedCommands_.size(); }
  UpdateCheck& GetUpdateCheck() noexcept { return *updateCheck_; }
  AutoShutdown& GetAutoShutdown() noexcept { return *autoShutdown_; }

  // Seams. The arguments the option and locking steps read (the process's
  // by default), the instance name of the lock and socket, and the writer
  // of the start-with-the-system entry.
  void SetArguments(std::vector<std::string> arguments) {
    arguments_ = std::move(arguments);
    argumentsSet_ = true;
  }
  void SetInstanceName(std::string name) { instanceName_ = std::move(name); }
  static void SetAutoStartWriter(AutoStartWriter writer);
  const std::string& RegisteredAutoStartArguments() const noexcept { return registeredArguments_; }

 protected:
  void RunLowerHooks(const Value& key, const Value& newValue, const Value& oldValue) override;

 private:
  // The start-up steps capture `this`: posted steps, app timers
  // (StartAppTimer) and the store loads' `done` (PostLoad) run only through
  // the settings store's guard, and are cancelled with the pending work.
  void PostStep(std::function<void()> step);
  void SetStatus(const std::string& text);
  void Note(const std::string& text);
  void Fail(const std::string& text);
  void CreateServices();
  void LoadingStep();
  void LoadingSettingsStep();
  void AfterSettingsLoaded(bool loaded);
  void AfterColorsLoaded(bool loaded);
  void CoreObjectsStep();
  // Loads the store `name` of the service `serviceId` into `target` (made
  // anew under `owner` when null) in the background, then calls `done`.
  void PostStoreLoad(uint32_t serviceId, IObj* owner, IObj* target, const char* name, uint8_t usageCategory,
                     Done done);
  void AfterLibraryLoaded(bool loaded);
  void AfterTorLoaded(bool loaded);
  void UserInterfaceStep();
  void FinalStep();
  void OnRunningChanged(const Value& newValue, const Value& oldValue);
  void ConnectFilesLog(IObj* filesLog);

  EventLogCore log_;
  std::unique_ptr<AutoShutdown> autoShutdown_;
  std::unique_ptr<UpdateCheck> updateCheck_;
  std::vector<std::string> arguments_;
  bool argumentsSet_ = false;
  std::string instanceName_;
  bool optionStepRun_ = false;
  bool startHidden_ = false;
  bool startMinimized_ = false;
  uint32_t lockAttempts_ = 0;
  std::function<void()> lock_;
  std::function<void()> lockStepCancel_;
  std::function<void()> commandListener_;
  std::vector<std::string> receivedCommands_;
  std::string registeredArguments_ = "0";
  std::function<void()> autoStartWatch_;
  bool delayPending_ = false;
  // The files log's sink, while it is connected.
  std::optional<LifetimeGuard> filesLogGuard_;
};

// The program's name, version and description (SetAppInfo).
void SetProgramIdentity();

// The process-wide holder of the application object made by the start-up
// hook; empty before it and after Destroy.
AppObject* GetHeldAppObject();

}  // namespace bh
