#pragma once
// Event-log lines entered in the log of the process's application object.
#include <cstdint>

#include "core/registry/IEventLog.h"

namespace bh {

// Enters the redirects-file parse error in the application object's event
// log; nothing when there is no application object or it keeps no log.
void LogRedirectsParseError(uint32_t level, const RedirectsParseError& error);

}  // namespace bh
