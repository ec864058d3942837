#pragma once
// The named user levels ("disabled" 0 ... "owner" 100) and the names a
// site gives to level numbers.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/object/Value.h"

namespace bh {

struct UserLevel {
  const char* name;
  int32_t level;
};
inline constexpr UserLevel kUserLevels[] = {
    {"disabled", 0}, {"silent", 10}, {"guest", 20}, {"newuser", 30}, {"user", 40}, {"trusted", 50},
    {"vip", 60},     {"mod", 70},    {"op", 80},    {"admin", 90},   {"owner", 100},
};

// The low 32 bits of an integer Value as an unsigned number; 0 for any
// other kind.
uint32_t LevelNumberOf(const Value& value) noexcept;
// The name of the level a number falls in: a number between two levels
// takes the next one up; above 90 every number is "owner".
std::string LevelIdName(uint32_t level);
// The same with "+" and the remainder modulo 10 when it is not 0.
std::string LevelDisplayName(uint32_t level);
// The eleven levels as a list of maps {"name", "level"} keyed by name id.
Value EnumLevels();

}  // namespace bh
