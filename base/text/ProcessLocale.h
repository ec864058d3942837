#pragma once
// The process locale and the separators read from it. The locale is a UTF-8
// one: the environment's when it names a UTF-8 locale, otherwise C.UTF-8.
#include <string>

namespace bh {

// Sets the locale of the whole process (all categories). Called during
// static initialisation, before any other thread exists.
void InitProcessLocale();

// "" for a locale without grouping; ",", "." or " " when the separator
// begins with one of them; a single blank for anything else.
std::string LocaleThousandsSeparator();

// "," when the locale's decimal point begins with a comma, else ".".
std::string LocaleDecimalPoint();

}  // namespace bh
