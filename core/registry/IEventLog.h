#pragma once
// IEventLog: the application's event log, answered by the application object.
// A line is built only when the log's level admits it, by calling the text
// callable.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/object/IObj.h"

namespace bh {

struct IEventLog;

// Told of every line a log delivers, on the thread that logs. Registrations
// hold no reference: a listener removes itself before it goes.
struct IEventLogListener {
  virtual void OnLogLine(IEventLog* log, const std::string& text) = 0;

 protected:
  ~IEventLogListener() = default;
};

struct IEventLog : IObj {
  static constexpr InterfaceId kId = 0x464fa272u;
  using TextFunction = std::function<std::string()>;

  // A listener already present is not added twice.
  virtual void AddListener(IEventLogListener* listener) = 0;
  // Answers how many were removed (0 or 1).
  virtual uint32_t RemoveListener(IEventLogListener* listener) = 0;
  // The text of every stored entry, oldest first.
  virtual std::vector<std::string> GetLines() = 0;
  virtual uint32_t GetMaxLines() = 0;
  virtual uint32_t GetLevel() = 0;
  virtual uint32_t GetLogId() = 0;
  // Keeps the message when `level` is at most the log's level; `text` is
  // called only then.
  virtual void Log(uint32_t level, TextFunction text) = 0;
  virtual uint32_t Clear() = 0;

 protected:
  ~IEventLog() = default;
};
static_assert(IEventLog::kId == HashName("IEventLog"));

// Where a site's redirects file failed to parse.
struct RedirectsParseError {
  uint64_t line = 0;
  uint64_t column = 0;
  std::vector<std::string> folder;  // the site folder, as path components
};

// "Error parsing redirects file at line L col C > <folder>/redirects.txt".
std::string RedirectsParseErrorText(const RedirectsParseError& error);

// Enters that line in the event log of `appObject` (the application object)
// when it answers IEventLog; the line's callable owns a copy of the error.
// Callers use the form without `appObject` in core/app/AppEventLog.h, which
// passes the process's application object.
void LogRedirectsParseError(IObj* appObject, uint32_t level, const RedirectsParseError& error);

}  // namespace bh
