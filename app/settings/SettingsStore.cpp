#include "app/settings/SettingsStore.h"

#include <cassert>
#include <cstdlib>
#include <utility>

#include "base/settings/AppSettings.h"
#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/object/IChildList.h"
#include "core/object/IOwned.h"
#include "core/object/IProp.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/IEventLog.h"
#include "core/registry/ServiceRegistry.h"
#include "core/registry/RootObject.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "core/usage/UsageTag.h"
#include "files/error/FileError.h"
#include "files/stream/ObjectTreeStream.h"
#include "files/stream/ScramblingStream.h"
#include "files/stream/StreamSHA1HashVerifier.h"
#include "files/stream/ValueStream.h"
#include "files/stream/ZlibStream.h"
#include "files/system/AsyncFile.h"
#include "files/system/IAsyncFileSys.h"
#include "files/system/IFileSys.h"
#include "files/system/RenameCalls.h"
#include "web/site/library/LibraryService.h"

namespace bh {
namespace {

constexpr uint32_t kNameKey = HashName("name");
constexpr uint64_t kNsPerSecond = 1'000'000'000ull;
constexpr uint64_t kBurstMs = 900;
constexpr uint64_t kBurstPauseNs = 300'000'000ull;
constexpr uint32_t kSitesViewIndex = 4;
constexpr uint32_t kSitesViewDepthLimit = 50;

// The rotation of the periodic saves differs from the shutdown order: it
// maps to shutdown indexes settings, colors, widget_settings, tor,
// sites_view.
constexpr uint32_t kRotationToIndex[5] = {0, 1, 3, 2, 4};

IObj* FindNamedChild(IObj* container, uint32_t name) {
  IChildList* list = CastTo<IChildList>(container);
  return list ? FindChildByValue(list, Value(name), Value(kNameKey)) : nullptr;
}

}  // namespace

void EnsureStoreObjects() {
  assert(GetApplication().IsMainThread());
  ObjRef<IObj> root = GetRootObject();
  for (const char* name : {"colors", "widget_settings"}) {
    if (FindNamedChild(root.Get(), HashName(name))) continue;
    PropertyMap properties;
    properties.Set(Value(kTypeKey), Value(kContainerObjectType));
    properties.Set(Value(kNameKey), Value(HashName(name)));
    ConstructionStack stack;
    stack.push_back(InterfacePtr<IObj>(root.Get()));
    CreateObject(*ServiceRegistry::GetFactory(service::kRoot), std::move(properties), stack);
  }
}

namespace {
[[maybe_unused]] const bool kRegistered = [] {
  AddStartupHook(kCreateSettingsHookKey, [] { EnsureStoreObjects(); });
  return true;
}();
}  // namespace

// The library's nodes raise the flag themselves when a saved property
// changes or a node goes away; the store only reads and clears it.
bool GetSitesViewChanged() { return LibraryChangedFlag != 0; }
void SetSitesViewChanged(bool changed) { LibraryChangedFlag = changed ? 1 : 0; }

// The bytes the background chain has produced since the last file write.
class SettingsStore::OutputBuffer final : public IStrm {
 public:
  void* Cast(InterfaceId id) override {
    return id == IStrm::kId || id == IObj::kId ? static_cast<IStrm*>(this) : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void Write(std::string_view data) override { bytes_.append(data); }
  void Flush() override {}
  uint64_t GetReadableBytes() override { return 0; }
  std::string Read(uint64_t, bool partialOk) override {
    if (partialOk) return {};
    throw IStrm::EndException();
  }
  std::string Take() { return std::exchange(bytes_, std::string()); }

 private:
  std::string bytes_;
};

SettingsStore::SettingsStore() = default;

SettingsStore::~SettingsStore() {
  // The background save's handle is dropped, not run: nothing of it can
  // reach this object any more (every continuation goes through guard_).
  guard_.ClearPending();
  CancelAllPending();
}

void SettingsStore::Destroy(PropertyMap properties) {
  CancelAllPending();
  ResetBackgroundSave();
  ContainerObjectBase::Destroy(std::move(properties));
  storage_.Teardown();
}

void SettingsStore::Log(uint32_t level, const std::string& text) {
  if (logSink_) {
    logSink_(level, text);
    return;
  }
  if (IEventLog* log = CastTo<IEventLog>(Identity())) log->Log(level, [text] { return text; });
}

ComponentPath SettingsStore::StoreFolder() const { return GetAppFolderPath(); }

// Pending-work list.

uint64_t SettingsStore::AddPending(std::function<void()> cancel) {
  const uint64_t id = nextPendingId_++;
  pending_.push_back(PendingEntry{id, std::move(cancel)});
  return id;
}

bool SettingsStore::TakePending(uint64_t id) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->id == id) {
      pending_.erase(it);
      return true;
    }
  }
  return false;
}

void SettingsStore::CancelAllPending() {
  std::list<PendingEntry> entries = std::move(pending_);
  pending_.clear();
  for (PendingEntry& entry : entries) {
    if (entry.cancel) entry.cancel();
  }
}

void SettingsStore::PostPendingTask(std::function<void()> task) {
  const uint64_t id = AddPending(nullptr);
  SetPendingCancel(id, PostCancellableTask(GetApplication().GetNormalQueue(), guard_.Bind([this, id, task = std::move(task)] {
                                             if (TakePending(id)) task();
                                           })));
}

void SettingsStore::SetPendingCancel(uint64_t id, std::function<void()> cancel) {
  for (PendingEntry& entry : pending_) {
    if (entry.id == id) entry.cancel = std::move(cancel);
  }
}

void SettingsStore::StartAppTimer(uint64_t milliseconds, std::function<void()> target) {
  const uint64_t id = AddPending(nullptr);
  auto cancel = GetApplication().ScheduleAt(MonotonicNanoseconds() + milliseconds * 1'000'000ull,
                                            guard_.Bind([this, id, target = std::move(target)] {
                                              if (TakePending(id)) target();
                                            }));
  for (PendingEntry& entry : pending_) {
    if (entry.id == id) entry.cancel = std::move(cancel);
  }
}

// Run state.

void SettingsStore::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  assert(GetApplication().IsMainThread());
  const bool loadStatus = key == Value(ids::kLoadStatus);
  if (loadStatus) storage_.OnLoadStatusChanged(*this, newValue, oldValue);
  RunLowerHooks(key, newValue, oldValue);
  ContainerObjectBase::OnChanged(key, newValue, oldValue);
  if (loadStatus) OnLoadStatus(newValue, oldValue);
}

void SettingsStore::OnLoadStatus(const Value& newValue, const Value& oldValue) {
  const Value running(Application::kStateRunning);
  const bool leaving = newValue == Value(Application::kStateQuitting) ||
                       newValue == Value(Application::kStateTerminating);
  if (leaving && oldValue == running) {
    ShutdownSave();
    return;
  }
  const bool oldIsNonZeroInteger = oldValue.IsInteger() && oldValue.IsTrue();
  if (newValue == running && !oldIsNonZeroInteger) ScheduleSave(false);
}

void SettingsStore::ShutdownSave() {
  ResetBackgroundSave();
  for (uint32_t index = 0; SaveStoreNow(index, [](bool) {}); ++index) {
  }
}

// Synchronous writing.

bool SettingsStore::FindTopObjects(uint32_t index, ObjectList& tops) {
  tops.clear();
  IObj* top = nullptr;
  switch (index) {
    case 0: top = FindNamedChild(GetRootObject().Get(), kSettingsObjectName); break;
    case 1: top = FindNamedChild(GetRootObject().Get(), HashName("colors")); break;
    case 2: {
      ObjRef<IObj> onion = GetOnionService();
      top = onion ? onion.Get() : FindNamedChild(Identity(), kTorName);
      break;
    }
    case 3: top = FindNamedChild(GetRootObject().Get(), HashName("widget_settings")); break;
    case 4: top = FindNamedChild(Identity(), kLibraryName); break;
    default: return false;
  }
  if (!top) return false;
  tops.push_back(InterfacePtr<IObj>(top));
  return true;
}

void SettingsStore::WriteStore(const ObjectList& tops, const std::string& name, Done done) {
  const ScopedUsageTag usage(5, 2);
  std::string message;
  try {
    std::vector<IObj*> raw;
    for (const InterfacePtr<IObj>& top : tops) raw.push_back(top.Get());
    WriteStoreFile(StoreFolder(), name, raw);
    if (done) done(true);
    return;
  } catch (...) {
    message = DescribeStoreSaveFailure();
  }
  Log(1, "Error saving configuration file " + name + " : " + message);
  if (GetRef(Value(ids::kLoadStatus)) != Value(Application::kStateRunning)) {
    // The run is ending with a store that could not be written.
    exitCode_ = kExitSettingsSaveFailed;
    return;
  }
  if (!saveErrorDialog_) {
    // No display to ask on: the failure stands.
    if (done) done(false);
    return;
  }
  SaveErrorDialogRequest request;
  request.file = JoinPath(StoreTempPath(StoreFolder(), name, StoreTemp::Foreground));
  request.error = message;
  request.retry = guard_.Bind([this, tops, name, done] {
    StartAppTimer(2000, [this, tops, name, done] { WriteStore(tops, name, done); });
  });
  request.giveUp = [done] {
    if (done) done(false);
  };
  PollSaveErrorDialog(std::move(request));
}

void SettingsStore::PollSaveErrorDialog(SaveErrorDialogRequest request) {
  StartAppTimer(1000, [this, request] {
    if (!saveErrorDialog_ || !saveErrorDialog_(request)) PollSaveErrorDialog(request);
  });
}

void SettingsStore::PollBackgroundSaveErrorDialog(SaveErrorDialogRequest request) {
  guard_.CancelPending();
  guard_.SetPending(GetApplication().ScheduleAt(MonotonicNanoseconds() + kNsPerSecond, guard_.Resume([this, request] {
    if (!saveErrorDialog_ || !saveErrorDialog_(request)) PollBackgroundSaveErrorDialog(request);
  })));
}

bool SettingsStore::SaveStoreNow(uint32_t index, Done done) {
  if (index > kSitesViewIndex) return false;
  if (index == kSitesViewIndex) {
    if (!GetSitesViewChanged()) {
      StartAppTimer(1000, [done] {
        if (done) done(false);
      });
      return false;
    }
    done = [done](bool ok) {
      if (ok) SetSitesViewChanged(false);
      if (done) done(ok);
    };
  }
  ObjectList tops;
  if (!FindTopObjects(index, tops)) {
    Log(1, std::string("Configuration file ") + kStoreNames[index] + " not saved: it has no object");
    return index != kSitesViewIndex;
  }
  WriteStore(tops, kStoreNames[index], std::move(done));
  return true;
}

// Loading.

void SettingsStore::PostLoad(LoadAttempt attempt) {
  const uint64_t id = AddPending(nullptr);
  auto cancel = PostCancellableTask(GetApplication().GetNormalQueue(), guard_.Bind([this, id, attempt] {
                                      if (TakePending(id)) LoadStore(attempt);
                                    }));
  for (PendingEntry& entry : pending_) {
    if (entry.id == id) entry.cancel = std::move(cancel);
  }
}

void SettingsStore::LoadStore(const LoadAttempt& attempt) {
  StoreLoadRequest request;
  request.folder = StoreFolder();
  request.name = attempt.name;
  request.factory = attempt.factory;
  for (const InterfacePtr<IObj>& target : attempt.targets) request.targets.push_back(target.Get());
  request.owner = attempt.owner.Get();
  request.useLastGood = attempt.useLastGood;
  const ComponentPath path = attempt.useLastGood ? StoreLastGoodPath(request.folder, request.name)
                                                 : StoreFilePath(request.folder, request.name);
  Log(1, "Loading configuration file: " + JoinPath(path));
  // The load's work is charged to the store's category; the tag stays.
  if (UsageTagsOn()) SetUsageTag(attempt.usageCategory, 0);
  const StoreLoadResult result = ReadStoreFile(request);
  switch (result.kind) {
    case StoreLoadResult::Kind::Loaded:
      if (attempt.done) attempt.done(true);
      return;
    case StoreLoadResult::Kind::NoObject:
      if (attempt.done) attempt.done(false);
      return;
    case StoreLoadResult::Kind::Fresh:
      if (attempt.done) attempt.done(false);
      Log(1, result.message);
      return;
    case StoreLoadResult::Kind::Failed: RecoverFromLoadFailure(attempt, result); return;
  }
}

void SettingsStore::RecoverFromLoadFailure(const LoadAttempt& attempt, const StoreLoadResult& result) {
  Log(1, "Error loading config file: " + result.message);
  // Keep the damaged file: the next save replaces the store.
  const ComponentPath aside = StoreCorruptCopyPath(GetDesktopFolderPath(), attempt.name, UnixTimeNow());
  try {
    EnsureStoreFolder(ParentPath(aside));
    CopyStoreFile(result.path, aside, false);
    Log(1, "Damaged configuration file copied to " + JoinPath(aside));
  } catch (const FileException&) {
  } catch (const IStrm::Exception&) {
  }
  const ComponentPath lastGood = StoreLastGoodPath(StoreFolder(), attempt.name);
  if (!attempt.useLastGood && GetFileSystem().IsFile(lastGood)) {
    Log(1, "Using the last copy of configuration file " + attempt.name + " that loaded");
    LoadAttempt retry = attempt;
    retry.useLastGood = true;
    PostLoad(std::move(retry));
    return;
  }
  Log(1, "Configuration file " + attempt.name + " could not be read, starting fresh");
  if (attempt.done) attempt.done(false);
}

// Background saving.

void SettingsStore::ScheduleSave(bool urgent) {
  guard_.CancelPending();
  const uint64_t seconds = urgent ? 2 : 180 + (random_ ? random_() : static_cast<uint32_t>(std::rand())) % 32;
  guard_.SetPending(GetApplication().ScheduleAt(MonotonicNanoseconds() + seconds * kNsPerSecond,
                                                guard_.Resume([this] { OnSaveTimer(); })));
}

void SettingsStore::OnSaveTimer() {
  if (rotation_ > kSitesViewIndex || (rotation_ == kSitesViewIndex && !GetSitesViewChanged())) rotation_ = 0;
  const uint32_t index = kRotationToIndex[rotation_];
  ObjectList tops;
  if (!FindTopObjects(index, tops)) {
    Log(1, std::string("Configuration file ") + kStoreNames[index] + " not saved: it has no object");
    ++rotation_;
    ScheduleSave(false);
    return;
  }
  BeginBackgroundSave(tops.front(), kStoreNames[index], index == kSitesViewIndex ? kSitesViewDepthLimit : 0);
}

void SettingsStore::ResetBackgroundSave() {
  // Also ends every continuation of the save in progress.
  guard_.CancelPending();
  bgWriter_.reset();
  bgZlib_.reset();
  bgVerifier_.reset();
  bgScrambler_.reset();
  bgOutput_.reset();
  bgFile_ = nullptr;
  bgTop_ = nullptr;
  bgStack_.clear();
  bgSaveProperties_ = Value();
  bgChildFilter_ = Value();
  bgSaveFilter_ = Value();
  bgChainFinished_ = false;
  burstStart_ = 0;
}

void SettingsStore::BeginBackgroundSave(InterfacePtr<IObj> top, const std::string& name, uint32_t depthLimit) {
  ResetBackgroundSave();
  bgDepthLimit_ = depthLimit;
  bgName_ = name;
  bgTop_ = std::move(top);
  const ComponentPath folder = StoreFolder();
  try {
    EnsureStoreFolder(folder);
  } catch (const FileException&) {
  } catch (const IStrm::Exception&) {
  }
  guard_.SetPending(AsyncFile::Setup(StoreTempPath(folder, name, StoreTemp::Background), kStoreWriteLetters,
                                     guard_.Resume([this](InterfacePtr<IAsyncFile> file, uint32_t error) {
                                       OnTempFileOpened(std::move(file), error);
                                     })));
}

void SettingsStore::OnTempFileOpened(InterfacePtr<IAsyncFile> file, uint32_t error) {
  if (error != 0) {
    OnBackgroundSaveDone(SystemErrorText(error));
    return;
  }
  bgFile_ = std::move(file);
  bgOutput_ = std::make_unique<OutputBuffer>();
  bgScrambler_ = std::make_unique<ScramblingStream>(*bgOutput_, StoreScramblingKeyText());
  bgVerifier_ = std::make_unique<StreamSHA1HashVerifier>(*bgScrambler_, StoreKeyName(bgName_), kStoreBlockSize);
  bgZlib_ = std::make_unique<ZlibStream>(*bgVerifier_);
  bgWriter_ = std::make_unique<ValueWriter>(*bgZlib_);
  if (IProp* props = CastTo<IProp>(bgTop_.Get())) {
    bgSaveProperties_ = props->Get(Value(kSavePropertiesKey));
    bgChildFilter_ = props->Get(Value(kChildFilterKey));
    bgSaveFilter_ = props->Get(Value(kSaveFilterKey));
  }
  try {
    WriteObjectHeader(*bgWriter_, bgTop_.Get(), 0, bgSaveProperties_);
  } catch (...) {
    OnBackgroundSaveDone(DescribeStoreSaveFailure());
    return;
  }
  bgStack_.push_back(Frame{bgTop_, 0});
  bool writing = false;
  try {
    writing = WritePending();
  } catch (...) {
    OnBackgroundSaveDone(DescribeStoreSaveFailure());
    return;
  }
  if (!writing) {
    guard_.SetPending(
        PostCancellableTask(GetApplication().GetNormalQueue(), guard_.Resume([this] { SaveSlice(); })));
  }
}

void SettingsStore::SaveSlice() {
  const ScopedUsageTag usage(5, 4);
  try {
    for (;;) {
      if (bgStack_.empty()) {
        FinishBackgroundSave();
        return;
      }
      Frame& frame = bgStack_.back();
      const uint32_t i = frame.next++;
      IObj* object = frame.object.Get();
      bool close = true;
      IOwned* owned = CastTo<IOwned>(object);
      IChildList* children = CastTo<IChildList>(object);
      ObjRef<IObj> owner = owned ? owned->GetOwner() : ObjRef<IObj>();
      const bool walkable = object && CastTo<IProp>(object) && children && owned && owner &&
                            CastTo<IOwned>(owner.Get()) && CastTo<IObj>(owner.Get());
      if (walkable && (i != 0 || PassesTreeFilter(object, bgSaveFilter_)) && i < static_cast<uint32_t>(children->Count())) {
        IObj* child = children->GetChild(i);
        if (!PassesTreeFilter(child, bgChildFilter_)) continue;
        WriteObjectHeader(*bgWriter_, child, 0, bgSaveProperties_);
        bgStack_.push_back(Frame{InterfacePtr<IObj>(child), 0});
        close = false;
      }
      if (close) {
        bgWriter_->WriteValue(Value(ValueType::End));
        bgStack_.pop_back();
      }
      if (bgStack_.size() > bgDepthLimit_) continue;
      if (WritePending()) return;
    }
  } catch (...) {
    OnBackgroundSaveDone(DescribeStoreSaveFailure());
  }
}

bool SettingsStore::WritePending() {
  if (bgStack_.empty() && !bgChainFinished_) {
    bgZlib_->Deflate(true);
    bgVerifier_->Flush();
    bgChainFinished_ = true;
  }
  std::string bytes = bgOutput_->Take();
  if (bytes.empty()) return false;
  guard_.SetPending(bgFile_->Write(std::move(bytes), guard_.Resume([this](uint32_t error) { OnWriteDone(error); })));
  return true;
}

void SettingsStore::OnWriteDone(uint32_t error) {
  if (error != 0) {
    OnBackgroundSaveDone(SystemErrorText(error));
    return;
  }
  const uint64_t now = MonotonicMilliseconds();
  if (burstStart_ == 0) burstStart_ = now;
  if (now - burstStart_ <= kBurstMs) {
    SaveSlice();
    return;
  }
  guard_.SetPending(GetApplication().ScheduleAt(MonotonicNanoseconds() + kBurstPauseNs, guard_.Resume([this] {
                                                  burstStart_ = MonotonicMilliseconds();
                                                  SaveSlice();
                                                })));
}

void SettingsStore::FinishBackgroundSave() {
  // The data reaches the disk before the rename makes it the store.
  guard_.SetPending(bgFile_->Flush(true, 0, guard_.Resume([this](uint32_t error) {
    if (error != 0) {
      OnBackgroundSaveDone(SystemErrorText(error));
      return;
    }
    bgFile_->Close();
    bgFile_ = nullptr;
    bgWriter_.reset();
    bgZlib_.reset();
    bgVerifier_.reset();
    bgScrambler_.reset();
    bgOutput_.reset();
    const ComponentPath folder = StoreFolder();
    guard_.SetPending(GetAsyncFileSys().Move(StoreTempPath(folder, bgName_, StoreTemp::Background),
                                             StoreFilePath(folder, bgName_),
                                             guard_.Resume([this, folder](uint32_t moveError) {
                                               if (moveError == 0) SyncFolder(JoinPath(folder));
                                               OnBackgroundSaveDone(moveError == 0 ? std::string()
                                                                                   : SystemErrorText(moveError));
                                             })));
  })));
}

void SettingsStore::OnBackgroundSaveDone(const std::string& error) {
  ResetBackgroundSave();
  if (saveObserver_) saveObserver_(bgName_, error);
  if (error.empty()) {
    if (rotation_ == kSitesViewIndex) SetSitesViewChanged(false);
    ++rotation_;
    ScheduleSave(false);
    return;
  }
  Log(1, "Error saving configuration file " + bgName_ + " : " + error);
  if (GetRef(Value(ids::kLoadStatus)) != Value(Application::kStateRunning)) return;
  if (!saveErrorDialog_) {
    // No display to ask on: the store waits for its next turn.
    ++rotation_;
    ScheduleSave(false);
    return;
  }
  SaveErrorDialogRequest request;
  request.file = JoinPath(StoreTempPath(StoreFolder(), bgName_, StoreTemp::Background));
  request.error = error;
  request.retry = guard_.Bind([this] { ScheduleSave(true); });
  request.giveUp = guard_.Bind([this] {
    ++rotation_;
    ScheduleSave(false);
  });
  PollBackgroundSaveErrorDialog(std::move(request));
}

}  // namespace bh
