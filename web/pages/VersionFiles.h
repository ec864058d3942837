#pragma once
// What the history, difference and purge handlers share about a page's
// version files ("<N>.txt" in the page's "0_page" folder, N in decimal
// without leading zeros), its current version ("current.txt") and the
// form key that ties a posted form to the session that was shown it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/IProp.h"
#include "core/object/PropertyMap.h"

namespace bh {

// The number a "current.txt" text names: the text without the bytes up to
// 0x20 at either end, read as a decimal number (0 for anything else).
uint32_t ParseCurrentVersionText(std::string_view text);

// True, with the number, for a name that is exactly UIntToString(N) + ".txt".
bool ParseVersionFileName(std::string_view name, uint32_t& number);
std::string VersionFileName(uint32_t number);

// A folder name starting with "1_disabled_" (letters in any case).
bool HasDisabledSegment(const std::vector<std::string>& segments);

// The 52 lower-case base-32 characters of the SHA3-256 of the session id.
std::string FormKeyOfSession(IProp* session);
// Whether a posted "form_key" is text equal to `expected`; the bytes are
// compared in constant time so the answer's timing tells nothing of how
// much of a guessed key was right.
bool FormKeyMatches(const Value& posted, std::string_view expected);

// A version saved by this visitor: by user name when the version names a
// user, else by the session id its "sid" holds.
bool IsOwnVersion(const PropertyMap& record, IProp* session);
// The looser test of the lists: the user name matches, or the session id
// does.
bool IsVisitorsVersion(const PropertyMap& record, IProp* session);

// The author's address of a version as a list shows it: as stored, or
// with its host part hidden.
Value VersionAddress(const PropertyMap& record, bool full);
// The version's comment cut to its first 512 bytes.
std::string VersionComment(const PropertyMap& record);

// The three title variables from a page's "title" setting: "index_title",
// "window_title" and "body_title".
void AddPageTitleVariables(PropertyMap& vars, const PropertyMap& settings);

}  // namespace bh
