#pragma once
// The level variables that pages show for a user and for the visitor's
// session, a user's record with the level on a given page, the first step
// of a user's level on a page, and the whitespace predicates of the
// user-name rules. Level names are the site's (web/access/UserLevels.h).
// Main thread.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>
#include <string>

#include "core/object/IObj.h"
#include "core/object/PropertyMap.h"
#include "files/jobs/CancelHandle.h"

namespace bh {

inline constexpr uint32_t kAdminLevel = 90;
inline constexpr uint32_t kModLevel = 70;

// The site's naming through its messages "levelname" and "levelid"; the
// standard naming where the site gives no text.
std::string SiteLevelName(IObj* site, uint32_t level);
std::string SiteLevelId(IObj* site, uint32_t level);

// Sets "level", "levelname", "levelid", and "is_admin"/"is_mod" (Int32 1)
// when the level reaches them; removes nothing.
void AddUserLevelVariables(PropertyMap& record, uint32_t level, IObj* site);

// The visitor's variables: the level variables into `user`, then "level"
// and "user" into `session`, then `session` as the variable "session" of
// `vars`. The password hash of the user record never enters the session
// variables: templates and markup can show any of them.
void AddSessionLevelVariables(PropertyMap& user, PropertyMap& session, PropertyMap& vars, uint32_t level,
                              IObj* site);

using LevelCompletion = std::function<void(uint32_t level, uint32_t code)>;

// The folder user-level rules of a page, installed by the page folders'
// code: given a level from 21 to 79, delivers the level on that page.
using PageUserLevelLookup = std::function<CancelCallable(IObj* site, const std::vector<std::string>& pagePath,
                                                         std::string_view userName, uint32_t level,
                                                         bool withinHome, LevelCompletion completion)>;
void SetPageUserLevelLookup(PageUserLevelLookup lookup);

// A user's record as pages show it: loaded by its exact name, with the
// level variables of the user's level on the page `pagePath`. A record
// that cannot be loaded completes with the loader's code, as delivered.
using UserRecordLevelCompletion = std::function<void(PropertyMap record, uint32_t code)>;
[[nodiscard]] CancelCallable GetUserRecord(IObj* site, std::string_view userName,
                                           const std::vector<std::string>& pagePath,
                                           UserRecordLevelCompletion completion);

// Levels from 21 to 79 go to the page's user-level rules (unchanged when
// none are installed); any other level is final. Always completes from a
// posted task or a completion, never inside the call.
[[nodiscard]] CancelCallable ResolvePageUserLevel(IObj* site, const std::vector<std::string>& pagePath,
                                                  std::string_view userName, uint32_t level, bool withinHome,
                                                  LevelCompletion completion);

// The whitespace characters of the user-name rules: bytes 0x00-0x20 and the
// Unicode spaces, format and separator characters listed in the .cpp.
bool HasWhitespace(std::string_view text);
bool HasRepeatedWhitespace(std::string_view text);
bool HasEdgeWhitespace(std::string_view text);
// The length of the whitespace character that starts at `at`, or 0.
size_t WhitespaceLengthAt(std::string_view text, size_t at);

}  // namespace bh
