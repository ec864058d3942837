#pragma once
// The encoded country range tables (generated; see CountryTable.cpp).
#include <cstddef>

namespace bh {

// Base64 of the zlib-compressed varint tables.
extern const char kCountryRangeData[];
extern const size_t kCountryRangeDataSize;

}  // namespace bh
