#include "core/app/AppEventLog.h"

#include "core/app/ProcessEntry.h"

namespace bh {

void LogRedirectsParseError(uint32_t level, const RedirectsParseError& error) {
  LogRedirectsParseError(GetAppObject(), level, error);
}

}  // namespace bh
