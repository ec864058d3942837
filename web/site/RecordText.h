#pragma once
// The two text shapes that sites store on disk: record texts (header lines
// of "key: value", a blank line, then a body stored as "content") and
// name-value lines (every line "name: value", no body). Both parse into a
// map of string keys to string values; a later line with the same key wins.
// Whitespace is every byte 0x00-0x20; lines end at LF, CR or CR LF. Nothing
// here fails on content: any bytes parse, and any map formats.
#include <string>
#include <string_view>

#include "core/object/PropertyMap.h"

namespace bh {

PropertyMap ParseRecordText(std::string_view text);
PropertyMap ParseNameValueLines(std::string_view text);

// The header lines ("key:value\n", string keys in map order, "content"
// left out) and the blank line, then the "content" string when there is
// one. Numbers are written as decimal text, a double with up to five
// decimals; values of other kinds write an empty value.
std::string FormatRecordText(const PropertyMap& map);

}  // namespace bh
