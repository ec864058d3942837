#pragma once
// Query strings to and from property maps keyed by parameter name.
#include <string>
#include <string_view>

#include "core/object/PropertyMap.h"

namespace bh {

// "?" and the entries joined by "&": first every entry whose value text is
// empty as a bare name, then the others as name=value, each pass in key
// order, names and values percent-encoded as components. Value texts:
// integers in decimal, doubles with up to 5 decimals, strings as they are,
// anything else empty. Keys that are not non-empty strings are skipped; with
// nothing to write the result is empty.
std::string BuildQueryString(const PropertyMap& parameters);

// The query after its "?": pairs at "&", each split at its first "=";
// names trimmed, lower-cased and never decoded (CR, LF and control bytes
// become "_", a tab four blanks); values trimmed, percent-decoded, with
// control bytes other than CR, LF and tab made "_". Empty names are skipped;
// a later pair replaces an earlier one of the same name.
PropertyMap ParseQueryString(const char* begin, const char* end);
inline PropertyMap ParseQueryString(std::string_view query) {
  return ParseQueryString(query.data(), query.data() + query.size());
}

}  // namespace bh
