#pragma once
// Values to indented JSON text: one member per line, tabs for indentation,
// no line feed after the last bracket. The bytes are exact, as they are
// what the ACME client signs and sends.
//   integers of every width -> decimal
//   Double -> shortest text that reads back as the same double, with ".0"
//             added to whole numbers; NaN and infinities -> null
//   String -> quoted; CR, LF and tab as \r \n \t, other bytes below 0x20 as
//             \u00XX (upper-case hex), '"' and '\' escaped, all else
//             (UTF-8, '/', DEL) copied
//   List, StringList, MapList and the number and boolean lists -> arrays
//   Map -> object in key order; string keys quoted, integer keys bare
//   True, False -> true, false;  a null Pointer -> null
//   anything else (Empty, objects, callables, ...) -> null
#include <cstddef>
#include <string>

#include "core/object/Value.h"

namespace bh {

std::string ToJson(const Value& value);

// One value whose enclosing container sits at `depth` tabs.
std::string JsonWriter(const Value& value, size_t depth);

}  // namespace bh
