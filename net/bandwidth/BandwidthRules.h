#pragma once
// The server's bandwidth rules file, "0_settings/bandwidth.txt": server-wide
// limits, default per-user limits and named groups, each line optionally
// under time, day, month and year windows. Reading the text is a pure step
// (ReadBandwidthRules) that the bandwidth service then applies; nothing in
// the file is an error: unknown keys, bad pieces and unreadable numbers are
// skipped or read as 0.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bh {

// Bytes per second from a limit text: decimal digits with an optional k, m
// or g multiplier (the leftmost of "mk", "gk", "gm" counts), blanks allowed
// around; anything else reads as 0. The product keeps its low 32 bits.
uint32_t ParseScaledNumber(std::string_view text) noexcept;
// 1 (Sunday) to 7 from the first three letters of a day name, 1 to 12 from
// those of a month name; 0 for anything else.
uint32_t WeekdayFromName(std::string_view text) noexcept;
uint32_t MonthFromName(std::string_view text) noexcept;

// The local time the windows are judged against.
struct RulesClock {
  uint32_t hhmm = 0;     // hour x 100 + minute: the unit of "times" values
  uint32_t day = 1;      // of the month, 1..31
  uint32_t weekday = 1;  // Sunday = 1 .. Saturday = 7
  uint32_t month = 1;    // 1..12
  uint32_t year = 2000;
};
RulesClock RulesClockAt(uint64_t unixTime);

// One "group" block: its name and member lines (key and value trimmed, the
// key as written), in file order.
struct BandwidthGroupBlock {
  std::string name;
  std::vector<std::pair<std::string, std::string>> members;
};

// What one reading of the file sets. A limit line that is skipped (closed
// window) leaves the earlier setting, so only the lines applied appear;
// when a key is applied twice the later line counts.
struct BandwidthRules {
  std::optional<uint32_t> inLimit;
  std::optional<uint32_t> outLimit;
  std::optional<std::string> inUserLimit;
  std::optional<std::string> outUserLimit;
  std::vector<BandwidthGroupBlock> groups;
};

BandwidthRules ReadBandwidthRules(std::string_view text, const RulesClock& now);

// Whether one window line's value is open at `now`; `key` is one of
// "times", "days", "months", "years" (any case).
bool WindowOpen(std::string_view key, std::string_view value, const RulesClock& now);

}  // namespace bh
