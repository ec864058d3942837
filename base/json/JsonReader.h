#pragma once
// JSON text to Values. Lenient about keys (any JSON value may be a key) and
// about what follows the value (it is not examined), strict about strings.
//   string -> String (bytes as decoded, UTF-8 not checked)
//   number -> Int64 without point and exponent when it fits, else Double
//   true, false -> True, False;  null -> a null Pointer
//   array -> List;  object -> Map (the last of repeated keys wins)
//   empty text or only bytes 0x00-0x20 -> Empty
#include <cstddef>
#include <string>

#include "base/json/JsonNumber.h"
#include "core/object/Value.h"

namespace bh {

// Arrays and objects nested deeper than this are refused, so hostile input
// cannot exhaust the stack of the reader or of the Values it builds.
inline constexpr size_t kMaxJsonDepth = 512;

enum class TopLevelKeys { AsWritten, LowerCase };

// Reads one value at the cursor and leaves the cursor just after it. With
// TopLevelKeys::LowerCase the ASCII letters of the outermost object's string
// keys are lower-cased (inner objects keep theirs). Throws
// JSONParsingException with the position where reading stopped; nothing
// partial is returned.
Value ParseJson(JsonCursor& cursor, TopLevelKeys keys = TopLevelKeys::AsWritten);
inline Value ParseJson(const std::string& text, TopLevelKeys keys = TopLevelKeys::AsWritten) {
  JsonCursor cursor{text.data(), text.data() + text.size()};
  return ParseJson(cursor, keys);
}

}  // namespace bh
