#pragma once
// Number and byte display styles and the unit formatter: counts, sizes and
// rates are shown in short forms such as "1.23 K", "12.3 MB" or "999 KiB".
// Two process-wide tables of 32 styles each (number styles, byte styles)
// are chosen by index. Display texts truncate and never round.
//
// A style is given as a PropertyMap keyed by the 32-bit ids below. Integer
// keys accept any of the four integer kinds and use their low 32 bits;
// character keys take the first byte of a string. A key of another kind reads
// as 0, and a missing or Empty key takes the default.
#include <cstdint>
#include <string>

#include "core/object/HashName.h"
#include "core/object/PropertyMap.h"
#include "base/BaseIds.h"

namespace bh {

struct DisplayStyle {
  uint32_t maxUnit = 0;     // 0 none, 1 K, 2 M, 3 G, 4 T
  uint32_t minUnit = 0;     // unit used even for smaller values; <= maxUnit
  char thousandsSeparator = 0;  // 0: no grouping
  char decimalChar = 0;
  bool decimalUnits = false;  // true: base 1000; false: base 1024
  bool compact = false;       // no blank between number and unit
  bool trim = false;          // trailing zero decimals dropped
  uint32_t places100 = 0;     // decimals when the integer part is 100+
  uint32_t places10 = 0;      // ... 10 to 99
  uint32_t placesUnder10 = 0;  // ... 0 to 9
};

// Style key ids.
namespace style_key {
inline constexpr uint32_t kSeparator = HashName("separator");
inline constexpr uint32_t kDecimal = HashName("decimal");
inline constexpr uint32_t kBase = HashName("base");
inline constexpr uint32_t kCompact = HashName("compact");
}  // namespace style_key

inline constexpr uint32_t kDisplayStyleCount = 32;

// UnitFlags bits.
inline constexpr uint32_t kUnitFlagNoI = 1;     // base-1024 units without the "i"
inline constexpr uint32_t kUnitFlagBigK = 2;    // base-1000 kilo written "K", not "k"

// The value stored under `key`, or Empty when there is none.
const Value& LookUpStyleValue(const PropertyMap& map, uint32_t key);
DisplayStyle ParseDisplayStyle(const PropertyMap& map);

// Indexes of 32 or more are ignored (set) or give an empty map (get).
void SetNumberStyle(uint32_t index, const PropertyMap& map);
void SetByteStyle(uint32_t index, const PropertyMap& map);
PropertyMap GetNumberStyleMap(uint32_t index);
PropertyMap GetByteStyleMap(uint32_t index);
// The parsed record of a style; an all-zero record for an index of 32+.
DisplayStyle GetNumberStyle(uint32_t index);
DisplayStyle GetByteStyle(uint32_t index);

void SetUnitFlags(uint32_t flags);
uint32_t GetUnitFlags();

enum class ByteSymbol { Without, With };

std::string FormatWithUnits(int64_t value, const DisplayStyle& style, ByteSymbol symbol);
// Empty for an index of 32 or more.
std::string FormatNumberForDisplay(uint32_t index, int64_t value);
std::string FormatBytesForDisplay(uint32_t index, int64_t value);
std::string FormatBytesWithSymbolForDisplay(uint32_t index, int64_t value);

bool ByteStyleUsesBase1024(uint32_t index);
char NumberStyleDecimalChar(uint32_t index);
bool UsesDecimalComma();

// Sets the process locale and the start-up defaults of the tables; runs
// once during static initialisation.
void InitDefaultDisplayStyles();

}  // namespace bh
