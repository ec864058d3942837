#include "app/AppObject.h"

#include <cassert>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "app/settings/AppSettingDefinitions.h"
#include "app/startup/AutoShutdown.h"
#include "app/startup/StartupSeams.h"
#include "app/startup/StartupServices.h"
#include "app/startup/UpdateCheck.h"
#include "base/misc/DebugMode.h"
#include "base/settings/AppSettings.h"
#include "core/app/Application.h"
#include "core/app/CrashHandler.h"
#include "core/app/CrashSlots.h"
#include "core/app/PostTask.h"
#include "core/app/ProcessEntry.h"
#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/IProp.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/AppIdentity.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/RootObject.h"
#include "core/registry/ServiceRegistry.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "core/usage/UsageMeters.h"
#include "files/error/FileError.h"
#include "files/log/FileLog.h"
#include "files/system/FileSystem.h"
#include "os/autostart/AutoStart.h"
#include "os/instance/SingleInstance.h"

namespace bh {
namespace {

constexpr uint32_t kAppChildNameKey = HashName("name");
constexpr char kDescription[] = "HTTP,HTTPS,DNS,DDNS,ACME Server with built-in CMS";
constexpr uint64_t kHandOffPeriodMs = 1000;
constexpr uint64_t kLockRetryMs = 1000;
constexpr uint32_t kLockAttemptsBeforeNotice = 3;

AutoStartWriter& InstalledAutoStartWriter() {
  static AutoStartWriter writer;
  return writer;
}

AppObject* gHeldAppObject = nullptr;

// The main log as the user sees it on a server: one line on standard error
// for each.
class StandardErrorLogListener final : public IEventLogListener {
 public:
  void OnLogLine(IEventLog*, const std::string& text) override {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  }
};
StandardErrorLogListener gStandardErrorListener;

IObj* FindAppChild(IObj* container, uint32_t name) {
  IChildList* list = CastTo<IChildList>(container);
  return list ? FindChildByValue(list, Value(name), Value(kAppChildNameKey)) : nullptr;
}

std::vector<InterfacePtr<IObj>> ChildrenOf(IObj* object) {
  std::vector<InterfacePtr<IObj>> children;
  if (IChildList* list = CastTo<IChildList>(object)) {
    for (const InterfacePtr<IObj>& child : list->Data()) children.push_back(child);
  }
  return children;
}

// The text without the bytes of value 32 or less at either end.
std::string TrimBlanks(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

bool IsRegularFile(const std::string& path) {
  struct stat status;
  return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

AppObject* GetHeldAppObject() { return gHeldAppObject; }

void SetProgramIdentity() {
  SetAppInfo("Brindlehost", "Brindlehost", 1, 25, 1, "1.25", 125, {"Internet", "Network"}, "Web Server",
             kDescription, kDescription);
}

void AppObject::SetAutoStartWriter(AutoStartWriter writer) { InstalledAutoStartWriter() = std::move(writer); }

AppObject::AppObject()
    : log_(*this, *this, kMainEventLog),
      autoShutdown_(std::make_unique<AutoShutdown>(*this)),
      updateCheck_(std::make_unique<UpdateCheck>(*this)) {}

AppObject::~AppObject() {
  if (commandListener_) commandListener_();
  if (lock_) lock_();
  if (autoStartWatch_) autoStartWatch_();
  log_.RemoveListener(&gStandardErrorListener);
  if (gHeldAppObject == this) gHeldAppObject = nullptr;
}

// Set-up.

PropertyMap AppObject::Setup(PropertyMap properties, const ConstructionStack& stack) {
  SetAppObject(Identity());
  SetProgramIdentity();
  SetCrashReportHeader(GetAppName() + "_" + GetAppVersionText(), uint32_t(GetAppVersionNumber()));
  SetCrashReportName(GetAppName() + kCrashReportSuffix);
  InstallStartupSeams();
  // The log comes first, so that the option step's lines are kept.
  // No window shows the log yet, with or without a display: every line
  // goes to standard error.
  log_.AddListener(&gStandardErrorListener);
  log_.SetUp();

  const std::vector<std::string>& arguments = argumentsSet_ ? arguments_ : CommandLineArguments();
  bool reportMode = false;
  for (const std::string& argument : arguments) reportMode |= argument == kCrashReportModeOption;
  if (reportMode) {
    const std::string report = GetCrashReportPath();
    if (!IsRegularFile(report)) GetApplication().ExitNow(0);
    // The upload window comes with the windows; until then the report is
    // named where the user will look, and nothing else starts.
    std::fprintf(stderr, "Crash report: %s\n", report.c_str());
    std::fflush(stderr);
    GetApplication().ExitNow(0);
  }
  RunOptionStep();

  autoShutdown_->Start();
  // The watch ends in the destructor.
  autoStartWatch_ = WatchSettings({app_setting::kAutoStartup, app_setting::kAutoStartupDelay},
                                  [this] { EvaluateStartWithSystem(); });
  return SetupFromProperties(properties, stack);
}

void AppObject::SetStatus(const std::string& text) { Set(Value(ids::kLoadStatus), Value(text)); }

void AppObject::Note(const std::string& text) {
  Log(1, [text] { return text; });
}

void AppObject::Fail(const std::string& text) {
  // Told once, on standard error, whatever the log's level.
  std::fprintf(stderr, "brindlehost: %s\n", text.c_str());
  std::fflush(stderr);
  log_.RemoveListener(&gStandardErrorListener);
  Note(text);
  GetApplication().Quit(kExitStartupFailed);
}

void AppObject::PostStep(std::function<void()> step) { PostPendingTask(std::move(step)); }

void AppObject::RunOptionStep() {
  // One run per object: the message that starts the normal start-up after
  // a crash report may come more than once.
  if (optionStepRun_) return;
  optionStepRun_ = true;
  const std::vector<std::string>& arguments = argumentsSet_ ? arguments_ : CommandLineArguments();
  const ConfigOptions options = ReadStartOptions(arguments, CurrentWorkingFolder(), ExecutableFolder());
  if (options.help) {
    std::fputs(StartOptionsUsage().c_str(), stdout);
    std::fflush(stdout);
    log_.RemoveListener(&gStandardErrorListener);
    GetApplication().Quit(0);
    return;
  }
  if (!options.error.empty()) {
    std::fprintf(stderr, "brindlehost: %s (see brindlehost --help)\n", options.error.c_str());
    std::fflush(stderr);
    log_.RemoveListener(&gStandardErrorListener);
    GetApplication().Quit(kExitBadOption);
    return;
  }
  if (options.crashTest) ForceCrash();
  if (options.debug) SetDebugMode(1);
  // Told once the options are known good: a refused start or the usage text
  // stays the only thing the program prints.
  const OpenFileLimits files = StartOpenFileLimits();
  Note("Open file limit: " + std::to_string(files.now) +
       (files.found != files.now ? " (raised from " + std::to_string(files.found) + ")" : ""));

  Set(Value(ids::kConfigPath), Value(StringList(options.configFolder.begin(), options.configFolder.end())));
  if (GetFileSystem().IsFile(options.configFolder)) {
    Fail("cannot use the configuration folder " + JoinPath(options.configFolder) + ": it is a file, not a folder");
    return;
  }
  try {
    if (!GetFileSystem().IsDirectory(options.configFolder)) {
      GetFileSystem().CreateDir(options.configFolder, DirCreation::WithParents);
    }
  } catch (const FileException& error) {
    Fail("cannot use the configuration folder " + JoinPath(options.configFolder) + ": " + error.what());
    return;
  }
  if (access(JoinPath(options.configFolder).c_str(), R_OK | W_OK | X_OK) != 0) {
    Fail("cannot use the configuration folder " + JoinPath(options.configFolder) + ": access denied");
    return;
  }
  Set(Value(app_key::kStartTime), Value(uint64_t(UnixTimeNow())));
  SetSetting(Value(app_key::kChartMaximumUnit), Value(int32_t{4}));
  CreateStartupServices(*this);

  const uint64_t id = AddPendingEntry();
  lockStepCancel_ = PostCancellableTask(GetApplication().GetNormalQueue(), GuardedCall([this, id] {
                                          if (!TakePendingEntry(id)) return;
                                          lockStepCancel_ = nullptr;
                                          LockOrHandOver();
                                        }));
  // The cancel lives in this object's own pending-work list.
  SetPendingCancel(id, [this] {
    if (auto cancel = std::exchange(lockStepCancel_, nullptr)) cancel();
  });
}

// Single instance and hand-over.
// Steps and timers capture `this`: PostStep, StartAppTimer and PostLoad run
// them only through the settings store's guard (see PostStep).

void AppObject::LockOrHandOver() {
  SetStatus("Locking...");
  try {
    if (!GetFileSystem().IsDirectory(GetAppFolderPath())) {
      GetFileSystem().CreateDir(GetAppFolderPath(), DirCreation::WithParents);
    }
  } catch (const FileException& error) {
    Fail("cannot create the storage folder " + JoinPath(GetAppFolderPath()) + ": " + error.what());
    return;
  }
  std::vector<std::string>& processArguments = CommandLineArguments();
  const LockingOptions options = ReadLockingOptions(argumentsSet_ ? arguments_ : processArguments);
  startHidden_ |= options.startHidden;
  startMinimized_ |= options.startMinimized;
  if (options.closeNow) {
    SendToRunningInstance(instanceName_, "-closenow");
    GetApplication().Quit(0);
    return;
  }
  const uint32_t delay = options.delaySeconds;
  arguments_.clear();
  argumentsSet_ = true;
  processArguments.clear();

  lock_ = SingleInstanceLock(instanceName_);
  if (lock_) {
    // The listener is stopped at shutdown and in the destructor.
    commandListener_ = StartCommandListener(
        instanceName_, [this](std::string text) { OnCommandReceived(text); },
        [this](NetErrorCode code) {
          Log(1, [code] { return "Error listening for IPC messages from other instances: " + NetErrorText(code); });
        });
    if (delay == 0) {
      PostStep([this] { LoadingStep(); });
    } else {
      // Without windows the delay is a timer; a command from another
      // instance ends it early, as closing the delay window would.
      Note("Waiting " + std::to_string(delay) + " seconds before loading");
      delayPending_ = true;
      StartAppTimer(uint64_t(delay) * 1000, [this] { OnDelayComplete(false); });
    }
    return;
  }

  bool failed = false;
  if (receivedCommands_.empty()) {
    failed = !SendToRunningInstance(instanceName_, "-raise");
  } else {
    std::vector<std::string> kept;
    for (std::string& command : receivedCommands_) {
      if (!SendToRunningInstance(instanceName_, command)) {
        failed = true;
        kept.push_back(std::move(command));
      }
    }
    receivedCommands_ = std::move(kept);
  }
  if (!failed) {
    GetApplication().Quit(0);
    return;
  }
  if (++lockAttempts_ == kLockAttemptsBeforeNotice) {
    startHidden_ = startMinimized_ = false;
    Note("Another instance is running but does not answer; retrying every second");
  }
  lock_ = GetApplication().ScheduleAt(MonotonicNanoseconds() + kLockRetryMs * 1'000'000ull, GuardedCall([this] {
                                        lock_ = nullptr;
                                        LockOrHandOver();
                                      }));
}

void AppObject::OnDelayComplete(bool early) {
  if (!delayPending_) return;
  delayPending_ = false;
  if (early) startHidden_ = startMinimized_ = false;
  PostStep([this] { LoadingStep(); });
}

void AppObject::OnCommandReceived(const std::string& text) {
  const std::string command = TrimBlanks(text);
  if (command == "-closenow") {
    // The normal end: access logs flushed, stores saved, exit code 0.
    Note("Closing on request of another instance");
    GetApplication().Quit(0);
    return;
  }
  receivedCommands_.emplace_back();
  if (delayPending_) OnDelayComplete(true);
}

void AppObject::HandOffCommands() {
  // Without a main window there is nothing to bring to the front: the
  // requests are taken and dropped.
  receivedCommands_.clear();
  StartAppTimer(kHandOffPeriodMs, [this] { HandOffCommands(); });
}

// Loading.
// Steps and timers capture `this`: PostStep, StartAppTimer and PostLoad run
// them only through the settings store's guard (see PostStep).

void AppObject::LoadingStep() {
  Note("Welcome to " + GetAppDisplayName() + " v" + GetAppVersionText());
  SetStatus("Loading...");
  PostStep([this] { LoadingSettingsStep(); });
}

void AppObject::LoadingSettingsStep() {
  Note("Loading saved configuration files...");
  SetStatus("Loading settings...");
  ObjRef<IObj> root = GetRootObject();
  PostStoreLoad(service::kRoot, root.Get(), FindAppChild(root.Get(), HashName("settings")), "settings", 5,
                [this](bool loaded) { AfterSettingsLoaded(loaded); });
}

void AppObject::AfterSettingsLoaded(bool loaded) {
  if (IProp* settings = GetAppSettingsObject()) {
    Value previous = settings->Set(Value(app_key::kCurrentVersion), Value(int32_t{125}));
    if (!previous.IsTrue() && loaded) previous = Value(int32_t{114});
    settings->Set(Value(app_key::kLastRunVersion), std::move(previous));
  }
  ObjRef<IObj> root = GetRootObject();
  PostStoreLoad(service::kRoot, root.Get(), FindAppChild(root.Get(), HashName("colors")), "colors", 5,
                [this](bool read) { AfterColorsLoaded(read); });
}

void AppObject::AfterColorsLoaded(bool loaded) {
  if (loaded) RunColorMigration();
  ObjRef<IObj> root = GetRootObject();
  PostStoreLoad(service::kRoot, root.Get(), FindAppChild(root.Get(), HashName("widget_settings")),
                "widget_settings", 1, [this](bool) { CoreObjectsStep(); });
}

void AppObject::PostStoreLoad(uint32_t serviceId, IObj* owner, IObj* target, const char* name, uint8_t usageCategory,
                              Done done) {
  LoadAttempt attempt;
  attempt.factory = ServiceRegistry::GetFactory(serviceId);
  attempt.targets.push_back(InterfacePtr<IObj>(target));
  attempt.owner = InterfacePtr<IObj>(owner);
  attempt.name = name;
  attempt.usageCategory = usageCategory;
  attempt.done = std::move(done);
  PostLoad(std::move(attempt));
}

void AppObject::CoreObjectsStep() {
  SetStatus("Loading core objects...");
  InterfacePtr<IObj> filesLog = FilesEventLog::Create(Identity());
  ConnectFilesLog(filesLog.Get());
  SetStatus("Loading library...");
  PostStoreLoad(service::kLibrary, Identity(), nullptr, "sites_view", 9,
                [this](bool loaded) { AfterLibraryLoaded(loaded); });
}

void AppObject::AfterLibraryLoaded(bool loaded) {
  if (!loaded || !FindAppChild(Identity(), kLibraryName)) {
    CreateStartupObject(*this, service::kLibrary, kLibraryName, kLibraryName);
  }
  SetStatus("Loading Tor...");
  PostStoreLoad(service::kTor, Identity(), nullptr, "tor", 4,
                [this](bool loaded) { AfterTorLoaded(loaded); });
}

void AppObject::AfterTorLoaded(bool loaded) {
  if (!loaded || !FindAppChild(Identity(), kTorName)) {
    CreateStartupObject(*this, service::kTor, kTorName, kTorName);
  }
  SetOnionService(FindAppChild(Identity(), kTorName));
  UserInterfaceStep();
}

void AppObject::UserInterfaceStep() {
  Note("Configuration file loading complete");
  Note("Loading user interface...");
  SetStatus("Loading user interface...");
  // Without a display there is no main window to build.
  PostStep([this] { FinalStep(); });
}

void AppObject::FinalStep() {
  Note("Initialization complete");
  Set(Value(ids::kLoadStatus), Value(Application::kStateRunning));
  Set(Value(app_key::kRunning), Value(int32_t{1}));
  StartAppTimer(kHandOffPeriodMs, [this] { HandOffCommands(); });
}

// The files log receives the file layer's lines, which come from any thread.
void AppObject::ConnectFilesLog(IObj* filesLog) {
  IEventLog* log = CastTo<IEventLog>(filesLog);
  if (!log) return;
  // Lines come from the file workers: no reference is taken there; the
  // workers carry the bound writer to the main thread, where it reaches the
  // log only while the guard lives (it goes before the log does).
  filesLogGuard_.emplace();
  auto write = filesLogGuard_->Bind([log](const std::string& line) { log->Log(2, [line] { return line; }); });
  SetFileLogSink([write](std::string line) {
    PostTask(GetApplication().GetNormalQueue(), [write, line = std::move(line)]() mutable { write(line); });
  });
}

// Colours.

void AppObject::RunColorMigration() {
  ObjRef<IObj> root = GetRootObject();
  IProp* colors = CastTo<IProp>(FindAppChild(root.Get(), HashName("colors")));
  if (!colors) return;
  auto dark = [colors] {
    const Value bg = colors->Get(Value("bg"));
    if (!bg.IsInteger()) return true;
    const uint64_t v = bg.ToUInt64Or(0);
    return (v & 0xff) + ((v >> 8) & 0xff) + ((v >> 16) & 0xff) < 0x180;
  };
  auto put = [colors](const char* key, int32_t value) { colors->Set(Value(key), Value(value)); };
  const Value version = colors->Get(Value("version"));
  const uint32_t number = version.IsInteger() ? uint32_t(version.ToUInt64Or(0)) : 0;
  if (number <= 11599) {
    if (number <= 11499) {
      const int32_t text = dark() ? 0x9FA2EC : 0x18187B;
      for (const char* key : {"text-84", "selected-text-84", "unfocusselected-text-84"}) put(key, text);
    }
    const bool d = dark();
    put("graph.graph-time-line-0", d ? 0x323232 : 0xECECEC);
    for (const char* key : {"graph.graph-time-line-1", "graph.graph-time-line-2", "graph.graph-time-line-3"}) {
      put(key, d ? 0x565656 : 0xB9B9B9);
    }
    put("graph.graph-time-line-4", d ? 0xAFAFAF : 0x646464);
    put("graph.graph-time-line-5", d ? 0xAFAFAF : 0x646464);
    put("graph.graph-time-line-6", d ? 0x2424A8 : 0x1717B5);
    put("graph.graph-time-line-7", d ? 0x96A213 : 0xCE6416);
    put("graph.graph-time-text-0", d ? 0x969696 : 0x8C8C8C);
    for (const char* key : {"graph.graph-time-text-1", "graph.graph-time-text-2", "graph.graph-time-text-3"}) {
      put(key, d ? 0xDCDCDC : 0x464646);
    }
    put("graph.graph-time-text-4", d ? 0xF0F0F0 : 0x141414);
    put("graph.graph-time-text-5", d ? 0xF0F0F0 : 0x141414);
    put("graph.graph-time-text-6", d ? 0xC2C2FF : 0x000058);
    put("graph.graph-time-text-7", d ? 0xFFD9BE : 0x5A2800);
  }
  put("version", 12500);
}

// Start with the system.

void AppObject::EvaluateStartWithSystem() {
  AutoStartWriter& writer = InstalledAutoStartWriter();
  const Value mode = GetSetting(app_setting::kAutoStartup);
  const int64_t modeNumber = mode.IsInteger() ? mode.ToInt64Or(0) : 0;
  if (modeNumber == 0) {
    if (registeredArguments_ != "_") {
      registeredArguments_ = "_";
      if (writer.remove) {
        writer.remove();
      } else {
        RemoveAutoStart();
      }
    }
    return;
  }
  const Value delay = GetSetting(app_setting::kAutoStartupDelay);
  const uint64_t seconds = delay.IsInteger() ? delay.ToUInt64Or(0) : 0;
  std::string arguments = modeNumber == 1 ? "-starthiddenintray" : modeNumber == 2 ? "-startminimized" : "";
  if (seconds != 0) arguments += " -d" + std::to_string(seconds);
  if (arguments == registeredArguments_) return;
  registeredArguments_ = arguments;
  if (writer.write) {
    writer.write(arguments);
  } else {
    const Value path = Get(Value(ids::kConfigPath));
    const StringList& components = path.GetStringList();
    if (!RegisterAutoStart(arguments, ComponentPath(components.begin(), components.end()))) {
      Note("Could not write the entry that starts the program with the session");
    }
  }
}

// Property changes, messages and reads.

// The update check reacts after the storage folder has been settled: on
// "running" the storage folder's setting is written before the check's
// first timer starts.
void AppObject::RunLowerHooks(const Value& key, const Value& newValue, const Value&) {
  if (key == Value(ids::kLoadStatus)) updateCheck_->OnLoadStatusChanged(newValue);
  if (key == Value(app_key::kUpdateStatus)) updateCheck_->OnStatusChanged(newValue);
}

void AppObject::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  assert(GetApplication().IsMainThread());
  const bool loadStatus = key == Value(ids::kLoadStatus);
  SettingsStore::OnChanged(key, newValue, oldValue);
  const bool leaving = loadStatus && (newValue == Value(Application::kStateQuitting) ||
                                      newValue == Value(Application::kStateTerminating));
  if (leaving) {
    if (auto watch = std::exchange(autoStartWatch_, nullptr)) watch();
    autoShutdown_->Stop();
  }
  log_.OnPropertyChanged(key);
  if (key.IsInteger() && key.ToUInt64Or(0) == app_key::kRunning) OnRunningChanged(newValue, oldValue);
}

void AppObject::OnRunningChanged(const Value& newValue, const Value& oldValue) {
  if (newValue.IsTrue() && !oldValue.IsTrue()) {
    for (const InterfacePtr<IObj>& child : ChildrenOf(Identity())) {
      IProp* props = CastTo<IProp>(child.Get());
      if (!props) continue;
      const Value type = props->Get(Value(kTypeKey));
      if (type.IsInteger() && type.ToUInt64Or(0) == kTorName) continue;
      props->Set(Value(app_key::kRunning), Value(int32_t{1}));
    }
  } else if (!newValue.IsTrue() && oldValue.IsTrue()) {
    const std::vector<InterfacePtr<IObj>> children = ChildrenOf(Identity());
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (IProp* props = CastTo<IProp>(it->Get())) props->Set(Value(app_key::kRunning), Value());
    }
  }
}

Value AppObject::Get(const Value& key) {
  if (key == Value(app_key::kShutdownOk)) return autoShutdown_->ShutdownOk();
  // The usage meters: a key of one of the meter families names the meter of
  // one usage slot, the live-objects key the object-count meter. Asking
  // for one starts the tracking that feeds it; the answer is the meter's
  // address, a rate meter (TrafficMeter) or a level meter (LevelMeter) by
  // family.
  if (key.Type() == ValueType::UInt32) {
    const UsageMeterRef meter = FindUsageMeter(key.ToUInt32Or(0));
    if (meter.rate || meter.level) {
      StartUsageTracking();
      return meter.rate ? Value(static_cast<void*>(meter.rate)) : Value(static_cast<void*>(meter.level));
    }
  }
  return SettingsStore::Get(key);
}

Value AppObject::Handle(const Value& message, const Value& argument) {
  assert(GetApplication().IsMainThread());
  const uint32_t id = message.ToUInt32Or(0);
  if (message.IsInteger() && id == app_key::kColorMigrationMessage) {
    RunColorMigration();
    return Value(int32_t{1});
  }
  if (message.IsInteger() && id == app_key::kStartNormallyMessage) {
    RunOptionStep();
    return Value(int32_t{0});
  }
  return SettingsStore::Handle(message, argument);
}

// The end.

void AppObject::PrepareShutdown() {
  if (auto listener = std::exchange(commandListener_, nullptr)) listener();
  if (auto cancel = std::exchange(lockStepCancel_, nullptr)) cancel();
  Set(Value(ids::kLoadStatus), Value(Application::kStateQuitting));
  const std::vector<InterfacePtr<IObj>> children = ChildrenOf(Identity());
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (IProp* props = CastTo<IProp>(it->Get())) props->Set(Value(app_key::kRunning), Value());
  }
  Set(Value(app_key::kRunning), Value());
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (IMsg* msg = CastTo<IMsg>(it->Get())) msg->Handle(Value(app_key::kStopMessage), Value());
  }
  CancelPendingWork();
  delayPending_ = false;
  if (auto lock = std::exchange(lock_, nullptr)) lock();
  if (filesLogGuard_) {
    SetFileLogSink(nullptr);
    filesLogGuard_.reset();
  }
  StopStartupServices();
  ClearServiceObjectsForShutdown();
  if (GetAppObject() == Identity()) SetAppObject(nullptr);
  GetApplication().SetFinishTimeLimit(6);
}

void AppObject::Destroy(PropertyMap properties) {
  PrepareShutdown();
  log_.TearDown();
  autoShutdown_->Stop();
  if (auto watch = std::exchange(autoStartWatch_, nullptr)) watch();
  updateCheck_->CancelInFlight();
  SettingsStore::Destroy(std::move(properties));
  if (gHeldAppObject == this) gHeldAppObject = nullptr;
}

// The process-wide holder and the module's hooks.

namespace {

InterfacePtr<IObj>& HeldAppObject() {
  static InterfacePtr<IObj> held;
  return held;
}

void StartAppObject() {
  InterfacePtr<IObj>& held = HeldAppObject();
  held = nullptr;
  gHeldAppObject = nullptr;
  CreatedObject created = MakeObject<AppObject>(PropertyMap(), ConstructionStack());
  held = created.object;
  gHeldAppObject = static_cast<AppObject*>(CastTo<IAppObject>(held.Get()));
  if (ISetup* setup = CastTo<ISetup>(held.Get())) setup->Finish(std::move(created.remaining), ConstructionStack());
}

// Ends the process at once once the loop has ended and the stores are
// saved. The exit code tells how the run ended: 0 for a normal quit, the
// code a failed start-up quit with, or the settings stores' failure.
void AppShutdownHook() {
  int32_t code = GetApplication().GetExitCode();
  if (AppObject* app = GetHeldAppObject(); app && code == 0) code = app->SettingsExitCode();
  std::fflush(nullptr);
  _exit(code);
}

[[maybe_unused]] const bool kAppModuleRegistered = [] {
  AddStartupHook(hook_keys::kStartAppObject, &StartAppObject);
  AddLoopExitHook(hook_keys::kPrepareAppShutdown, [] {
    if (IAppObject* app = CastTo<IAppObject>(HeldAppObject().Get())) app->PrepareShutdown();
  });
  AddShutdownHook(hook_keys::kEndProcess, &AppShutdownHook);
  // Ending at once while running still saves the stores: "terminating".
  GetApplication().AddTerminateHook(hook_keys::kTerminateAppObject, [] {
    AppObject* app = GetHeldAppObject();
    if (app && app->Get(Value(ids::kLoadStatus)) == Value(Application::kStateRunning)) {
      app->Set(Value(ids::kLoadStatus), Value(Application::kStateTerminating));
    }
  });
  return true;
}();

}  // namespace

}  // namespace bh
