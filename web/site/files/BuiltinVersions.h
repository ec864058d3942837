#pragma once
// The digests of the template page texts that each program version shipped.
// A site keeps its templates as ordinary pages below "template"; comparing
// a page's current text with these tells whether it holds the current
// built-in text, an older one, the owner's own text, or nothing.
#include <string>
#include <string_view>
#include <vector>

#include "core/object/Value.h"

namespace bh {

inline constexpr char kBuiltinVersionLabel[] = "1.25";

// 51 entries in byte order of the page name, each a map of "name" (the list
// "template", page name) and "version_hashes" (digest text to version
// label). Built afresh at every call.
std::vector<Value> BuiltinVersions();

// The digest text of a page text: SHA3-256 of the text without blank bytes
// (up to 0x20) at either end, as 64 upper-case hexadecimal digits.
std::string TemplateTextDigest(std::string_view text);

// How a site's template page compares with its entry.
struct TemplateVersionStatus {
  std::string status;       // "Current", "Old (1.14)", "Customized", "Missing"
  std::string statusClass;  // "current", "old", "customized", "missing"
  bool update = false;      // offered for replacement by the current text
};
// `currentText` is the text of "0_page/current.txt" (empty when missing);
// `versionText` that of the version file it names (empty when missing).
TemplateVersionStatus IdentifyTemplateVersion(const Value& entry, std::string_view currentText,
                                              std::string_view versionText);

}  // namespace bh
