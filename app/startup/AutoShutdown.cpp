#include "app/startup/AutoShutdown.h"

#include <cassert>

#include "app/AppObject.h"
#include "app/settings/AppSettingDefinitions.h"
#include "app/settings/StorageFolder.h"
#include "base/settings/AppSettings.h"
#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/object/IProp.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"

namespace bh {
namespace {

constexpr uint32_t kLastActivityKey = HashName("last_activity");

int32_t SettingInteger(uint32_t key, int32_t fallback) {
  const Value value = GetSetting(key);
  return value.IsInteger() ? int32_t(value.ToInt64Or(fallback)) : fallback;
}

}  // namespace

AutoShutdown::AutoShutdown(AppObject& app) : app_(app) {
  env_.nowMs = [] { return MonotonicMilliseconds(); };
  // Without a display there is no countdown window and nothing to keep
  // awake; the program's own quit still works.
  env_.keepAwake = [](bool, bool) {};
  // The countdown window's stand-in is one log line, "open" until the
  // check would close the window. The environment is a member: its
  // callables go with this object.
  env_.windowOpen = [this] { return noticeShown_; };
  env_.openWindow = [this] {
    noticeShown_ = true;
    app_.Log(1, [] { return std::string("Idle: the computer would be shut down now (no display for the countdown)"); });
  };
  env_.closeWindow = [this] { noticeShown_ = false; };
  env_.quit = [] { GetApplication().Quit(0); };
}

AutoShutdown::~AutoShutdown() { Stop(); }

void AutoShutdown::Start() {
  assert(GetApplication().IsMainThread());
  stopped_ = false;
  tick_.SetPending(PostCancellableTask(GetApplication().GetNormalQueue(), tick_.Resume([this] {
    Check();
    if (!stopped_) Arm(MonotonicNanoseconds() + kAutoShutdownPeriodNs);
  })));
}

void AutoShutdown::Arm(uint64_t dueNs) {
  tick_.SetPending(GetApplication().ScheduleAt(dueNs, tick_.Resume([this] {
    Check();
    if (!stopped_) Arm(MonotonicNanoseconds() + kAutoShutdownPeriodNs);
  })));
}

void AutoShutdown::Stop() {
  assert(GetApplication().IsMainThread());
  stopped_ = true;
  tick_.CancelPending();
}

uint64_t AutoShutdown::ModeThreshold(int32_t mode) const {
  const Value delay = GetSetting(app_setting::kAutoShutdownDelay);
  if (!delay.IsInteger()) return mode == 1 ? 126000 : 6000;
  const int64_t minimum = mode == 1 ? 2 : 0;
  const int64_t minutes = std::max<int64_t>(delay.ToInt64Or(0), minimum);
  return uint64_t(minutes) * 60000 + 6000;
}

uint64_t AutoShutdown::IdleThreshold() const {
  const Value delay = GetSetting(app_setting::kAutoShutdownDelay);
  return delay.IsInteger() ? uint64_t(delay.ToInt64Or(0)) * 60000 + 6000 : 6000;
}

uint64_t AutoShutdown::IdleTime(uint64_t now) const {
  ObjRef<IObj> transfers = GetTransfersService();
  IProp* props = CastTo<IProp>(transfers.Get());
  const Value last = props ? props->Get(Value(kLastActivityKey)) : Value();
  return last.IsInteger() ? now - last.ToUInt64Or(0) : now;
}

void AutoShutdown::CloseAndKeepAwake() {
  if (env_.windowOpen()) env_.closeWindow();
  env_.keepAwake(true, false);
}

void AutoShutdown::Check() {
  const uint64_t now = env_.nowMs();
  if (firstCheck_) {
    if (app_.Get(Value(ids::kLoadStatus)) != Value(Application::kStateRunning)) return;
    firstCheck_ = false;
    idleSince_ = now;
    if (!GetSetting(app_setting::kAutoShutdownPersist).IsTrue()) SetSetting(Value(app_setting::kAutoShutdown), Value());
  }
  const Value request = app_.Get(Value(app_key::kShutdown));
  if (request.IsInteger() && request.ToInt64Or(0) == 1) {
    env_.quit();
    return;
  }
  if (!env_.windowOpen() && request.IsInteger() && request.ToInt64Or(0) == 2) {
    env_.keepAwake(true, false);
    env_.openWindow();
    return;
  }
  const int32_t mode = SettingInteger(app_setting::kAutoShutdown, 0);
  if (mode == 0) {
    idleSince_ = now;
    CloseAndKeepAwake();
    return;
  }
  if (now - idleSince_ < ModeThreshold(mode) || IdleTime(now) < IdleThreshold()) {
    CloseAndKeepAwake();
    return;
  }
  if (mode == 1) {
    if (env_.windowOpen()) env_.closeWindow();
    env_.keepAwake(false, false);
  } else if (mode == 2) {
    env_.quit();
  } else {
    env_.keepAwake(true, false);
    if (!env_.windowOpen()) env_.openWindow();
  }
}

Value AutoShutdown::ShutdownOk() {
  const uint64_t now = env_.nowMs();
  const int32_t mode = SettingInteger(app_setting::kAutoShutdown, 0);
  const bool ok = mode != 0 && now - idleSince_ >= ModeThreshold(mode) && IdleTime(now) >= IdleThreshold();
  return Value(int32_t{ok ? 1 : 0});
}

}  // namespace bh
