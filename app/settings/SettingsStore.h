#pragma once
// The settings-store layer of the application object: the five store files
// ("settings", "colors", "widget_settings", "tor", "sites_view"), loaded at
// start-up with a last-good copy and recovery, written one at a time in the
// background every 180 to 211 seconds, and all written synchronously when
// the application leaves its running state. It also keeps the application
// object's pending-work list: timers and posted loads it started, cancelled
// (never run) when the object goes.
//
// Where no dialog can be shown (no display), a store that fails to load
// falls back to its last-good copy; when that fails too, or there is none,
// the damaged file is copied aside to the desktop folder and the store
// starts fresh, and the log says so. A failed save is logged; the shutdown
// save's failure is kept for the exit code.
//
// Main thread only: every step runs as a posted task, a timer or the
// completion of an asynchronous file operation on the main loop of the
// process's application.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "app/settings/SettingsStoreFile.h"
#include "app/settings/StorageFolder.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/lifetime/LifetimeGuard.h"
#include "core/object/ObjectBases.h"
#include "files/path/ComponentPath.h"

namespace bh {

struct IAsyncFile;
class ScramblingStream;
class StreamSHA1HashVerifier;
class ZlibStream;
class ValueWriter;

// Exit codes of a run that ended with a store problem: a store not written
// at the end of the run, or a run ended at a store that could not be read.
inline constexpr int32_t kExitSettingsSaveFailed = 3;
inline constexpr int32_t kExitSettingsLoadFailed = 4;

// Set by the site model whenever an object of the sites library changes;
// cleared by a successful write of the "sites_view" store.
bool GetSitesViewChanged();
void SetSitesViewChanged(bool changed);

// Store names by shutdown index.
inline constexpr const char* kStoreNames[5] = {"settings", "colors", "tor", "widget_settings", "sites_view"};
inline constexpr uint32_t kLibraryName = HashName("library");
inline constexpr uint32_t kTorName = HashName("TOR");

// Makes the root object's "colors" and "widget_settings" children as plain
// property stores when they are missing, so that their stores have objects
// to load into and write. Runs as a start-up hook with key 95.
void EnsureStoreObjects();

// The save-failure dialog as the layer asks for it: the full path of the
// temporary file, the failure's message, and what its answers do.
struct SaveErrorDialogRequest {
  std::string file;
  std::string error;
  std::function<void()> retry;   // OK: the same store again, 2 seconds later
  std::function<void()> giveUp;  // Cancel, or the dialog closed
};
// Shows the dialog and answers true, or answers false while it cannot be
// shown yet (no top window, or a modal window of it is open); the layer
// asks again a second later.
using SaveErrorDialogShower = std::function<bool(const SaveErrorDialogRequest&)>;

class SettingsStore : public ContainerObjectBase {
 public:
  using Done = std::function<void(bool loaded)>;
  using LogSink = std::function<void(uint32_t level, const std::string& text)>;

  // One store load, as the start-up posts it.
  struct LoadAttempt {
    IFactory* factory = nullptr;
    ObjectList targets;
    InterfacePtr<IObj> owner;
    std::string name;
    uint8_t usageCategory = 5;
    bool useLastGood = false;
    Done done;
  };

  SettingsStore();
  ~SettingsStore() override;

  // Object-model life cycle. A property change runs, in order: the
  // storage-folder hook, the lower hooks of the layers above, the key's
  // listeners, then this layer's run-state reaction. Destroy cancels
  // pending work.
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  void Destroy(PropertyMap properties) override;

  // The folder of the store files (GetAppFolderPath).
  ComponentPath StoreFolder() const;

  // The synchronous writer: done(true) after success. A failure is logged;
  // while running, the save-failure dialog is asked for once a second from
  // a second later until it is shown, and its answers retry the write or
  // call done(false); without a dialog (no display) done(false) follows at
  // once. While not running done is not called and the failure is kept for
  // the exit code.
  void WriteStore(const ObjectList& tops, const std::string& name, Done done);
  // Writes the store of a shutdown index (0 to 4) and answers true; above 4
  // answers false and never calls done. Index 4 ("sites_view") is written
  // only while the sites view changed (a success clears the flag); else
  // done(false) follows a second later and the answer is false, which ends
  // the shutdown save's walk through the indexes.
  bool SaveStoreNow(uint32_t index, Done done);
  // The top objects of a store, or nothing when one cannot be found.
  bool FindTopObjects(uint32_t index, ObjectList& tops);

  // Posts a load as a task in the pending-work list.
  void PostLoad(LoadAttempt attempt);
  // Reads one store into its targets and calls done (or recovers).
  void LoadStore(const LoadAttempt& attempt);

  // A one-shot timer in the pending-work list.
  void StartAppTimer(uint64_t milliseconds, std::function<void()> target);
  size_t PendingWorkCount() const noexcept { return pending_.size(); }
  // A task posted to the normal queue with its entry in the pending-work
  // list: run once, unless the list is cancelled first.
  void PostPendingTask(std::function<void()> task);
  // The parts of the list for work that keeps its own cancel.
  uint64_t AddPendingEntry() { return AddPending(nullptr); }
  bool TakePendingEntry(uint64_t id) { return TakePending(id); }
  void SetPendingCancel(uint64_t id, std::function<void()> cancel);
  // Cancels every entry (nothing of it runs afterwards).
  void CancelPendingWork() { CancelAllPending(); }
  // `fn` wrapped so that it runs only while this object lives.
  std::function<void()> GuardedCall(std::function<void()> fn) { return guard_.Bind(std::move(fn)); }

  // Background saving.
  void ScheduleSave(bool urgent);
  uint32_t RotationIndex() const noexcept { return rotation_; }
  bool BackgroundSaveBusy() const noexcept { return guard_.HasPending(); }

  // 0, or the exit code of a store failure that ends the run.
  int32_t SettingsExitCode() const noexcept { return exitCode_; }

  // Where the layer's log lines go (the application's main log when the
  // object answers IEventLog; tests record them).
  void SetLogSink(LogSink sink) { logSink_ = std::move(sink); }
  // Told of every finished background save: the store's name and the error
  // text (empty for success).
  void SetSaveObserver(std::function<void(const std::string& name, const std::string& error)> observer) {
    saveObserver_ = std::move(observer);
  }
  // The save-failure dialog; none without a display.
  void SetSaveErrorDialog(SaveErrorDialogShower shower) { saveErrorDialog_ = std::move(shower); }
  // The source of the 0 to 31 seconds added to each save delay.
  void SetRandomSource(std::function<uint32_t()> random) { random_ = std::move(random); }

 protected:
  // The hooks that run after the storage-folder hook and before the
  // listeners (the update check's, in the application object).
  virtual void RunLowerHooks(const Value& key, const Value& newValue, const Value& oldValue) {
    (void)key, (void)newValue, (void)oldValue;
  }

 private:
  struct PendingEntry {
    uint64_t id;
    std::function<void()> cancel;
  };
  struct Frame {
    InterfacePtr<IObj> object;
    uint32_t next = 0;
  };
  class OutputBuffer;

  void Log(uint32_t level, const std::string& text);
  uint64_t AddPending(std::function<void()> cancel);
  bool TakePending(uint64_t id);
  void CancelAllPending();

  void OnLoadStatus(const Value& newValue, const Value& oldValue);
  void ShutdownSave();
  void RecoverFromLoadFailure(const LoadAttempt& attempt, const StoreLoadResult& result);

  void OnSaveTimer();
  void BeginBackgroundSave(InterfacePtr<IObj> top, const std::string& name, uint32_t depthLimit);
  void OnTempFileOpened(InterfacePtr<IAsyncFile> file, uint32_t error);
  void SaveSlice();
  bool WritePending();
  void OnWriteDone(uint32_t error);
  void FinishBackgroundSave();
  void OnBackgroundSaveDone(const std::string& error);
  // Asks for the save-failure dialog a second from now and every second
  // after until it is shown: the synchronous writer's poll is an entry of
  // the pending-work list, the background writer's its pending handle.
  void PollSaveErrorDialog(SaveErrorDialogRequest request);
  void PollBackgroundSaveErrorDialog(SaveErrorDialogRequest request);
  void ResetBackgroundSave();

  StorageFolderLayer storage_;
  std::list<PendingEntry> pending_;
  uint64_t nextPendingId_ = 1;
  LogSink logSink_;
  std::function<uint32_t()> random_;
  std::function<void(const std::string&, const std::string&)> saveObserver_;
  int32_t exitCode_ = 0;
  SaveErrorDialogShower saveErrorDialog_;

  // Background save state.
  InterfacePtr<IAsyncFile> bgFile_;
  std::unique_ptr<OutputBuffer> bgOutput_;
  std::unique_ptr<ScramblingStream> bgScrambler_;
  std::unique_ptr<StreamSHA1HashVerifier> bgVerifier_;
  std::unique_ptr<ZlibStream> bgZlib_;
  std::unique_ptr<ValueWriter> bgWriter_;
  bool bgChainFinished_ = false;
  InterfacePtr<IObj> bgTop_;
  std::vector<Frame> bgStack_;
  Value bgSaveProperties_;
  Value bgChildFilter_;
  Value bgSaveFilter_;
  uint32_t bgDepthLimit_ = 0;
  std::string bgName_;
  uint64_t burstStart_ = 0;
  uint32_t rotation_ = 0;
  // Last, so that it goes first. Every continuation of this object goes
  // through it; its pending step is the background save's operation in
  // flight (the timer, a file operation, the next slice).
  LifetimeGuard guard_;
};

}  // namespace bh
