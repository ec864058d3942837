#pragma once
// Spans of time for people, in English: clock form ("1d 02:03:04"), word
// form ("1 day 0 hours 5 minutes 0 seconds"), compact form ("1d 0h 5m 0s")
// and relative forms ("5 minutes ago"). A limit of 0 means none; a duration
// at or above a non-zero limit is shown as unknown.
#include <cstdint>
#include <string>

namespace bh {

std::string FormatDuration(uint64_t seconds, uint64_t limit);
std::string FormatDurationWords(uint64_t seconds, uint64_t limit);
std::string FormatDurationCompact(uint64_t seconds, uint64_t limit);
// The word form without its trailing zero units ("1 day 1 hour").
std::string FormatDurationWordsTrimmed(uint64_t seconds, uint64_t limit);
// The compact form up to, not including, the first zero unit after the
// first non-zero one ("1d 1h").
std::string FormatDurationCompactRun(uint64_t seconds, uint64_t limit);
// At most two compact units ("3d", "1d 5h", "2h", "1h 30m", "5m 3s", "0s").
std::string FormatDurationTwoUnits(uint64_t seconds, uint64_t limit);

// The distance between `time` and now in one unit: "5 minutes" for a past
// time, "-5 minutes" for a future one, "now" for the same second.
std::string FormatElapsedSince(uint64_t time);
std::string FormatElapsedSince(uint64_t time, uint64_t now);
// "5 minutes ago", "2 days from now", "now".
std::string FormatTimeAgo(uint64_t time);
std::string FormatTimeAgo(uint64_t time, uint64_t now);

}  // namespace bh
