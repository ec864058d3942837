#pragma once
// The URL filters a posted text goes through before it is saved: a
// whitelist of URL prefixes that every link in the text must match, and a
// blacklist of texts that must not occur in it. The site object holds both
// lists ("url_whitelist" and "content_blacklist", the lines of its settings
// files); a visitor whose level holds "urlfilter_whitelist_bypass" skips
// the first, one holding "urlfilter_blacklist_bypass" the second.
//
// A blocked verdict never refuses the save: the caller keeps the text but
// holds it back for a moderator. Main thread; the verdict arrives from the
// main loop, never inside the call.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/IObj.h"

namespace bh {

// The words of `text` that look like links, in order, duplicates kept.
std::vector<std::string> ExtractLinks(std::string_view text);

// Whether the whitelist entry admits `link` (already in small letters).
bool UrlWhitelistEntryMatches(std::string_view entry, std::string_view link);

// Runs both filters on `content` for the visitor (whose owner's owner is
// the site, as for CheckAccessLevel) at `level`, with the page's path and
// protection for the two access checks; `callback(blocked)` gets the
// verdict. The returned callable cancels: once called, the callback never
// runs. The lists are read from the site when each filter runs.
std::function<void()> CheckUrlFilterBypass(IObj* visitor, uint32_t level, std::string_view pagePath,
                                           std::string_view protection, std::string content,
                                           std::function<void(bool blocked)> callback);

}  // namespace bh
