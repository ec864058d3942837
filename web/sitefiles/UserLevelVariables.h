#pragma once
// User levels: their names, the level variables that pages show, the
// visitor's session variables, the first step of a user's level on a page,
// and the whitespace predicates of the user-name rules. Main thread.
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

// The standard naming: the id of the smallest named level not below
// `level` ("owner" above 90), and the display name, the id with "+" and the
// last digit when that digit is not 0.
std::string_view StandardLevelId(uint32_t level);
std::string StandardLevelName(uint32_t level);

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
