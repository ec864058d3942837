#pragma once
// The property keys, message ids and type ids of number display and unit settings, each defined once
// (HashName of its word where the word is known, quoted after it). Groups
// name the objects that use them. Ids shared by several owners sit in
// `ids` in the table of the lowest module that uses them; the tables of
// the modules below are included, so every id of this module and the ones
// below is reachable from here. A test checks that no value is defined
// twice and that no id literal is defined outside these tables.
#include <cstdint>

#include "core/ids/CoreIds.h"

// base/numbers/DisplayStyle
namespace bh::style_key {
inline constexpr uint32_t kMaxUnit = 0x96d242cbu;
inline constexpr uint32_t kMinUnit = 0xf71a8a49u;
inline constexpr uint32_t kFixed = 0x8d8fa409u;
inline constexpr uint32_t kPlaces100 = 0x59e00b4cu;
inline constexpr uint32_t kPlaces10 = 0x59e69fd8u;
inline constexpr uint32_t kPlaces1 = 0x59e61377u;
}  // namespace bh::style_key

// base/numbers/UnitSettings
namespace bh::unit_setting {
inline constexpr uint32_t kUseBigK = 0x5d954ae9u;
inline constexpr uint32_t kOmitI = 0x2edb8b2eu;
inline constexpr uint32_t kDecimalCharacter = 0xa870af5cu;
inline constexpr uint32_t kPlaces100 = 0xefedccafu;
inline constexpr uint32_t kPlaces10 = 0x83f4036cu;
inline constexpr uint32_t kPlacesUnder10 = 0x6b2eb8d4u;
inline constexpr uint32_t kThousandsSeparator = 0xd0392c44u;
inline constexpr uint32_t kMaximumUnit = 0xaddfa234u;
inline constexpr uint32_t kBase1024 = 0xd7555217u;
inline constexpr uint32_t kChartThousandsSeparator = 0x5cb47895u;
inline constexpr uint32_t kChartMaximumUnit = 0x0fd12745u;
inline constexpr uint32_t kChartBase1024 = 0xf33a2888u;
inline constexpr uint32_t kBytesThousandsSeparator = 0x273ac1bbu;
inline constexpr uint32_t kBytesMaximumUnit = 0xef4f34ebu;
inline constexpr uint32_t kBytesBase1024 = 0x0e89966eu;
inline constexpr uint32_t kChartBytesThousandsSeparator = 0xbfba664cu;
inline constexpr uint32_t kChartBytesMaximumUnit = 0x93b6423cu;
inline constexpr uint32_t kChartBytesBase1024 = 0xb6fdcd1fu;
}  // namespace bh::unit_setting
