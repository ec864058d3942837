#pragma once
// One-line text of a Value for a crash string: numbers in decimal, strings
// with their control characters made harmless, lists and maps spelled out.
#include <string>

namespace bh {

class Value;

// Integers in decimal; a String with control characters as '_' and tabs as
// four blanks; a StringList or List as "[a,b]"; a Map as "{k=v,k=v}" in key
// order; nested lists and maps in full; every other kind as the empty text.
std::string ValueToDebugText(const Value& value);

}  // namespace bh
