#pragma once
// The site's change log (0_site/logs/changes.txt): one tab-separated line
// per change made through the web. Appends to one file are serialised, so
// lines are written whole and in the order they were asked for. Main
// thread; completions come from the main loop.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/IObj.h"

namespace bh {

// The line: time, category, action, user name (control bytes as '_', a
// tab as four blanks), a session tag that does not reveal the session id,
// address, the two paths and the number, each followed by a tab; then
// "\n".
std::string FormatChangeLogLine(uint64_t unixTime, std::string_view category, std::string_view action,
                                std::string_view userName, std::string_view sessionId, std::string_view address,
                                std::string_view firstPath, std::string_view secondPath, uint64_t number);

// The visitor's "username", "name" (the session id) and "ip"; its owner's
// owner is the site.
std::function<void()> AppendChangeLog(std::string_view category, std::string_view action, std::string_view firstPath,
                                      std::string_view secondPath, uint64_t number, IObj* visitor,
                                      std::function<void()> completion);
// The same with the paths as segments ("/" and the segments joined by "/").
std::function<void()> LogSiteChange(std::string_view category, std::string_view action,
                                    const std::vector<std::string>& firstPath,
                                    const std::vector<std::string>& secondPath, uint64_t number, IObj* visitor,
                                    std::function<void()> completion);

}  // namespace bh
