#pragma once
// The built-in look-up from IP addresses to countries. A country index
// (0..255) names a code, an English name and a flag; 255 is "no known
// country" ("??"), 238..254 are unassigned. The tables are constant data of
// the program, decoded once on first use.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/object/PropertyMap.h"
#include "net/address/PackedAddress.h"

namespace bh {

inline constexpr uint8_t kUnknownCountry = 255;

const std::string& CountryCode(uint32_t index);
const std::string& CountryName(uint32_t index);
// The two regional indicator symbols of the code (UTF-8); empty for 238..255.
const std::string& CountryFlag(uint32_t index);
inline constexpr uint32_t CountryCount() { return 256; }

// Whether the text (ASCII letters in either case) is the code of a country.
// The empty text is not: it names no country.
bool IsKnownCountryCode(std::string_view code);

// 6 bytes: the IPv4 table; 18 bytes: Teredo and 6to4 by their embedded IPv4
// address, else the IPv6 table; any other length: 255.
uint8_t CountryIndexOfAddress(const PackedAddress& address);
const std::string& CountryCodeOfAddress(const PackedAddress& address);
const std::string& CountryNameOfAddress(const PackedAddress& address);
const std::string& CountryFlagOfAddress(const PackedAddress& address);

// The ranges of one country: start -> first address after the range, as
// 4-byte (IPv4) and 16-byte (IPv6) strings in network order.
PropertyMap CountryAddressRanges(std::string_view code);

}  // namespace bh
