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

struct IEventLog : IObj {
  static constexpr InterfaceId kId = 0x464fa272u;
  virtual void AddLine(uint32_t level, std::function<std::string()> text) = 0;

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
