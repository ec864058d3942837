#pragma once
// User homes: the page folder "users/<name>" of a site, made by copying a
// template home ("users/newuser" of every new site). The copy never
// overwrites: an entry that exists at the destination is skipped with all
// below it. In ".txt" files "$$newuser$$" becomes the user's name.
//
// Main thread. Completions arrive later, never inside the call; the
// returned cancel withdraws them.
#include <cstdint>
#include <functional>
#include <string>

#include "files/jobs/CancelHandle.h"
#include "files/path/ComponentPath.h"

namespace bh {

inline constexpr char kUserHomeTemplate[] = "newuser";
inline constexpr char kUserHomePlaceholder[] = "$$newuser$$";

// A name that can name a home folder: not empty, not "." or "..", no "/",
// "\\" or control bytes, and not the reserved template name.
bool IsUsableUserHomeName(std::string_view name);

// Code 0 when the copy ran to its end, 3 when a name or the site folder is
// unusable (nothing touched).
[[nodiscard]] CancelCallable CreateUserHome(const ComponentPath& siteFolder, const std::string& templateName,
                                            const std::string& userName, std::function<void(uint32_t code)> done);

// Whether "users/<name>" exists as a folder or a file (code 0), or (false,
// 3) for an unusable name or an empty site path.
[[nodiscard]] CancelCallable UserHomeExists(const ComponentPath& siteFolder, const std::string& userName,
                                            std::function<void(bool exists, uint32_t code)> done);

}  // namespace bh
