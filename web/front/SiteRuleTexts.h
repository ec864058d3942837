#pragma once
// The line-based rule texts of a site's settings folder besides the
// redirects: the reverse-proxy table of "forward.txt", the protection rule
// sets, and the plain line lists. None of them can fail: malformed lines
// are skipped.
#include <string>
#include <string_view>
#include <vector>

#include "core/object/PropertyMap.h"

namespace bh {

// "forward.txt": blocks of non-blank lines separated by blank ones; a block
// of two or more lines is (path prefix, target[, protection]). Answers the
// map from prefix to {"target", "protection"}; a later block with the same
// prefix replaces the earlier one whole.
PropertyMap ParseForwardTable(std::string_view text);

// A protection rule text: "[name]" headers open sections that inherit the
// section written before them; "name: value" lines set entries; "[]" ends
// the current section. Each section also holds "index", the number of its
// latest header.
PropertyMap ParseProtectionRules(std::string_view text);

// The text a rule set is parsed from: the built-in default, an empty
// header so the site's first lines inherit nothing, and the site's text.
std::string JoinProtectionTexts(std::string_view builtIn, std::string_view site);

// The user-home rule set: every section of `protection` with the entries
// of the same section of `userDir` assigned over it.
PropertyMap DeriveUserDirRules(const PropertyMap& protection, const PropertyMap& userDir);

// A copy of `base` with every entry of `over` assigned over it.
PropertyMap OverlayMap(const PropertyMap& base, const PropertyMap& over);

}  // namespace bh
