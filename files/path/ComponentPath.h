#pragma once
// Paths as lists of components. Callers build a path by appending
// components and never concatenate path text; a component path becomes one
// path string ("/" between components, always absolute) only at the system
// call. File extensions of single names live here too.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

// One UTF-8 string per component, from the root down.
using ComponentPath = std::vector<std::string>;

// The non-empty components of a path string; runs of "/" and slashes at
// either end give no empty components.
ComponentPath SplitPath(std::string_view path);
// The components joined with "/", a separator only once something has been
// written: leading empty components vanish, later ones give "//".
std::string JoinComponents(const ComponentPath& path);
// The absolute path string: "/" and the joined components; empty for an
// empty path.
std::string JoinPath(const ComponentPath& path);
// A copy of the last component, or empty.
std::string LastPathComponent(const ComponentPath& path);
// The path without its last component; an empty path stays empty.
ComponentPath ParentPath(ComponentPath path);
// `first` followed by `second`.
std::vector<std::string> StringListConcat(std::vector<std::string> first, std::vector<std::string> second);
// Whether a path string is relative: not empty and not starting with "/".
bool IsRelativePath(std::string_view path);

// A component the system may be given: not empty, not "." or "..", and
// without "/" or NUL. Anything else could name another file than the one
// meant, or climb out of its folder.
bool IsValidPathComponent(std::string_view component);
// True when every component is valid (an empty path is).
bool IsValidComponentPath(const ComponentPath& path);

// The extension of a name: from its last '.' to the end, the dot included,
// when that span is at most 12 bytes; else the empty view at the name's end.
std::string_view FindFileExtension(std::string_view name);
// The name without its extension and the extension's dot.
std::string RemoveFileExtension(std::string name);

}  // namespace bh
