#include "app/log/EventLog.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "base/settings/AppSettings.h"
#include "base/time/DateFormat.h"
#include "core/app/Application.h"
#include "core/object/IProp.h"
#include "core/registry/ClassRegistration.h"
#include "core/time/Clock.h"

namespace bh {
namespace {

// A setting's or property's value as a 32-bit count: integers give their
// low 32 bits, anything else 0.
uint32_t Low32(const Value& v) {
  switch (v.Type()) {
    case ValueType::UInt32: return v.AsUInt32();
    case ValueType::Int32: return static_cast<uint32_t>(v.AsInt32());
    case ValueType::UInt64: return static_cast<uint32_t>(v.AsUInt64());
    case ValueType::Int64: return static_cast<uint32_t>(v.AsInt64());
    default: return 0;
  }
}

}  // namespace

void* EventLogCore::SettingsListener::Cast(InterfaceId id) {
  return id == IObj::kId || id == IPropObs::kId ? static_cast<IPropObs*>(this) : nullptr;
}

EventLogCore::EventLogCore(IEventLog& self, IProp& props, EventLogKind kind)
    : self_(self), props_(props), kind_(kind) {}

EventLogCore::~EventLogCore() {
  if (listenedSettings_) TearDown();
}

void EventLogCore::SetUp() {
  if (IProp* settings = GetAppSettingsObject()) {
    if (IKeyObs* keys = CastTo<IKeyObs>(settings)) {
      keys->AddKeyListener(Value(kind_.linesSetting), &settingsListener_);
      keys->AddKeyListener(Value(kind_.levelSetting), &settingsListener_);
      listenedSettings_ = InterfacePtr<IObj>(CastTo<IObj>(settings));
    }
  }
  ApplySettings();
  setUp_ = true;
}

void EventLogCore::TearDown() {
  setUp_ = false;
  if (listenedSettings_) {
    if (IKeyObs* keys = CastTo<IKeyObs>(listenedSettings_.Get())) {
      keys->RemoveKeyListener(Value(kind_.linesSetting), &settingsListener_);
      keys->RemoveKeyListener(Value(kind_.levelSetting), &settingsListener_);
    }
  }
  listenedSettings_ = nullptr;
  lines_.clear();
}

void EventLogCore::OnPropertyChanged(const Value& key) {
  if (!setUp_) return;
  if (key == Value(kLogSizeKey) || key == Value(kLogLevelKey)) ApplySettings();
}

void EventLogCore::ApplySettings() {
  const uint32_t oldLevel = level_;
  const Value& size = props_.GetRef(Value(kLogSizeKey));
  maxLines_ = Low32(size.IsEmpty() ? GetSetting(kind_.linesSetting) : size);
  const Value& level = props_.GetRef(Value(kLogLevelKey));
  level_ = Low32(level.IsEmpty() ? GetSetting(kind_.levelSetting) : level);
  TrimToMaxLines();
  if (setUp_ && level_ != oldLevel) {
    const uint32_t now = level_;
    Log(0, [now] { return "log detail level set to " + std::to_string(now); });
  }
}

void EventLogCore::AddListener(IEventLogListener* listener) {
  assert(GetApplication().IsMainThread());
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

uint32_t EventLogCore::RemoveListener(IEventLogListener* listener) {
  const auto it = std::find(listeners_.begin(), listeners_.end(), listener);
  if (it == listeners_.end()) return 0;
  listeners_.erase(it);
  return 1;
}

std::string EventLogCore::TextOf(const Entry& entry) {
  if (!entry.text) return "  *** " + FormatLocalDate(entry.time) + " ***";
  return "[" + FormatLocalTime(entry.time) + "]  " + entry.text();
}

std::vector<std::string> EventLogCore::GetLines() const {
  std::vector<std::string> out;
  out.reserve(lines_.size());
  for (const Entry& entry : lines_) out.push_back(TextOf(entry));
  return out;
}

void EventLogCore::Log(uint32_t level, IEventLog::TextFunction text) {
  assert(GetApplication().IsMainThread());
  if (level > level_) return;
  const uint64_t time = UnixTimeNow();
  std::string date = FormatLocalDate(time);
  if (date != lastDate_) {
    lastDate_ = std::move(date);
    Deliver(Entry{nullptr, time});
  }
  Deliver(Entry{std::move(text), time});
}

void EventLogCore::Deliver(Entry entry) {
  // A listener may remove itself (or another) while being told.
  const std::vector<IEventLogListener*> snapshot = listeners_;
  for (IEventLogListener* listener : snapshot) {
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) continue;
    listener->OnLogLine(&self_, TextOf(entry));
  }
  if (maxLines_ == 0) return;
  lines_.push_back(std::move(entry));
  TrimToMaxLines();
}

void EventLogCore::TrimToMaxLines() {
  while (lines_.size() > maxLines_) lines_.pop_front();
}

uint32_t EventLogCore::Clear() {
  lines_.clear();
  return 0;
}

PropertyMap FilesEventLog::Setup(PropertyMap properties, const ConstructionStack& stack) {
  PropertyMap remaining = SetupFromProperties(properties, stack);
  core_.SetUp();
  return remaining;
}

void FilesEventLog::Destroy(PropertyMap properties) {
  core_.TearDown();
  ObjectImpl::Destroy(std::move(properties));
}

void FilesEventLog::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  core_.OnPropertyChanged(key);
}

InterfacePtr<IObj> FilesEventLog::Create(IObj* owner) {
  PropertyMap properties;
  properties.Set(Value(HashName("name")), Value(kFilesLogName));
  ConstructionStack stack;
  if (owner) stack.push_back(InterfacePtr<IObj>(owner));
  CreatedObject created = MakeObject<FilesEventLog>(std::move(properties), stack);
  if (ISetup* setup = CastTo<ISetup>(created.object.Get())) setup->Finish(std::move(created.remaining), stack);
  return created.object;
}

}  // namespace bh
