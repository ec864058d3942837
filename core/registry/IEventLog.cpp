#include "core/registry/IEventLog.h"

#include "core/lifetime/InterfacePtr.h"

namespace bh {

std::string RedirectsParseErrorText(const RedirectsParseError& error) {
  std::string text = "Error parsing redirects file at line " + std::to_string(error.line) + " col " +
                     std::to_string(error.column) + " > ";
  for (const std::string& component : error.folder) {
    text += component;
    text += '/';
  }
  text += "redirects.txt";
  return text;
}

void LogRedirectsParseError(IObj* appObject, uint32_t level, const RedirectsParseError& error) {
  IEventLog* log = CastTo<IEventLog>(appObject);
  if (!log) return;
  log->Log(level, [error] { return RedirectsParseErrorText(error); });
}

}  // namespace bh
