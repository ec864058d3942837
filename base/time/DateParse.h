#pragma once
// Dates read back into Unix seconds: mail-style dates of feeds and HTTP
// headers ("Sun, 06 Nov 1994 08:49:37 GMT", "6 Nov 94 08:49 EST", numeric
// zones, and the obsolete HTTP forms "Sunday, 06-Nov-94 08:49:37 GMT" and
// "Sun Nov  6 08:49:37 1994") and "2021-05-01 12:00:00" stamps. Neither parser fails: a field
// that cannot be read takes the value 0 (the month -1).
#include <cstdint>

#include "base/text/TextSpan.h"

namespace bh {

int64_t ParseHttpDate(TextSpan text);
int64_t ParseIsoDateTime(TextSpan text);

// Proleptic Gregorian, no time zone. Months of 12 or more carry into the
// year, a negative month is January, day 0 is the 1st, and hour, minute and
// second are not range-checked.
int64_t UnixTimeFromUtcFields(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                              int32_t second);

}  // namespace bh
