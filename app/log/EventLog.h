#pragma once
// The in-memory event logs: the main log (part of the application object)
// and the files log "filelog". A log keeps at most maxLines entries, drops
// messages above its level, hands every delivered line to its listeners at
// once and follows its settings: the level and line-count settings, or the
// log object's own "loglevel" and "logsize" properties when those are set.
//
// An entry is the message's text callable with its time; the text is built
// anew whenever the entry is read or delivered. Before the first message of
// each local date the log stores the line "  *** <date> ***"; a message reads
// "[<local time>]  <text>".
//
// Main thread only; no lock. Listeners are not counted: each removes itself
// before it goes.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/object/HashName.h"
#include "core/object/IObsProp.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "core/registry/IEventLog.h"
#include "app/AppIds.h"

namespace bh {

struct IProp;

// Which log, and the settings it follows.
struct EventLogKind {
  uint32_t logId;
  uint32_t levelSetting;
  uint32_t linesSetting;
};
inline constexpr EventLogKind kMainEventLog{HashName("maineventlog"), app_setting::kMainLogLevel, app_setting::kMainLogLines};
inline constexpr EventLogKind kFilesEventLog{HashName("fileseventlog"), app_setting::kFilesLogLevel, app_setting::kFilesLogLines};
inline constexpr uint32_t kLogLevelKey = HashName("loglevel");
inline constexpr uint32_t kLogSizeKey = HashName("logsize");
inline constexpr uint32_t kFilesLogName = HashName("filelog");

// The log's state and rules, embedded in the object that answers IEventLog
// (the files log below, and the application object's log layer). `self` is
// that object's IEventLog face, `props` its properties.
class EventLogCore {
 public:
  EventLogCore(IEventLog& self, IProp& props, EventLogKind kind);
  ~EventLogCore();
  EventLogCore(const EventLogCore&) = delete;
  EventLogCore& operator=(const EventLogCore&) = delete;

  // Set-up: listens to the two settings, applies them, then is set up.
  void SetUp();
  // Tear-down: no longer set up, stops listening, drops every entry.
  void TearDown();
  // The object's properties-changed step, after the layers below.
  void OnPropertyChanged(const Value& key);

  void AddListener(IEventLogListener* listener);
  uint32_t RemoveListener(IEventLogListener* listener);
  std::vector<std::string> GetLines() const;
  uint32_t GetMaxLines() const noexcept { return maxLines_; }
  uint32_t GetLevel() const noexcept { return level_; }
  uint32_t GetLogId() const noexcept { return kind_.logId; }
  void Log(uint32_t level, IEventLog::TextFunction text);
  uint32_t Clear();

 private:
  struct Entry {
    IEventLog::TextFunction text;  // empty for a date line
    uint64_t time = 0;
  };
  // Re-applies the settings when one of the two changes.
  class SettingsListener final : public IPropObs {
   public:
    explicit SettingsListener(EventLogCore& log) : log_(log) {}
    void* Cast(InterfaceId id) override;
    void AddRef() override {}
    void Release() override {}
    void OnPropertyChanged(const ObjRef<IObj>&, const Value&, const Value&, const Value&) override {
      log_.ApplySettings();
    }

   private:
    EventLogCore& log_;
  };

  void ApplySettings();
  void Deliver(Entry entry);
  void TrimToMaxLines();
  static std::string TextOf(const Entry& entry);

  IEventLog& self_;
  IProp& props_;
  EventLogKind kind_;
  uint32_t level_ = 0;
  uint32_t maxLines_ = 0;
  std::deque<Entry> lines_;
  std::string lastDate_;
  std::vector<IEventLogListener*> listeners_;
  bool setUp_ = false;
  SettingsListener settingsListener_{*this};
  // Held, so that tear-down reaches the object listened to even after the
  // settings objects were made again.
  InterfacePtr<IObj> listenedSettings_;
};

// A log that is an object of its own in the tree, its lines kept by an
// EventLogCore of the given kind.
class CoreEventLogObject : public ObjectImpl<ContainerObjectBase, IEventLog> {
 public:
  void AddListener(IEventLogListener* listener) override { core_.AddListener(listener); }
  uint32_t RemoveListener(IEventLogListener* listener) override { return core_.RemoveListener(listener); }
  std::vector<std::string> GetLines() override { return core_.GetLines(); }
  uint32_t GetMaxLines() override { return core_.GetMaxLines(); }
  uint32_t GetLevel() override { return core_.GetLevel(); }
  uint32_t GetLogId() override { return core_.GetLogId(); }
  void Log(uint32_t level, TextFunction text) override { core_.Log(level, std::move(text)); }
  uint32_t Clear() override { return core_.Clear(); }

 protected:
  explicit CoreEventLogObject(EventLogKind kind) : core_(*this, *this, kind) {}

  EventLogCore core_;
};

// The files log as an object of its own, a child of whatever made it.
class FilesEventLog : public CoreEventLogObject {
 public:
  FilesEventLog() : CoreEventLogObject(kFilesEventLog) {}

  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;

  // Makes one named "filelog" under `owner` (which may be null).
  static InterfacePtr<IObj> Create(IObj* owner);
};

}  // namespace bh
