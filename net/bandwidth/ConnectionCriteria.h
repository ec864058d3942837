#pragma once
// How a bandwidth group picks connections: sets of criteria over the request
// path, the site name, the user level, the user name and the client
// address. Each criterion is a comma-separated list of items; a criterion
// is present when its Value is not Empty (an empty text is present and has
// no items). Pure functions.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/object/Value.h"
#include "net/address/PackedAddress.h"

namespace bh {

// The facts of one connection that the criteria are judged on.
struct ConnectionFacts {
  PackedAddress address;  // the client's, with its port
  std::string userName;   // empty for a guest
  uint32_t level = 0;
  std::string siteName;
  std::string path;
};

// The five criteria of one set, in the group's properties.
struct CriteriaSet {
  Value paths, sites, levels, users, ips;
};

enum class CriteriaMode : uint8_t { AnyOf, AllOf };

// Levels, users, sites, paths, ips, in this order. AnyOf: true at the first
// criterion with a hit; AllOf: false at the first criterion without one.
// With no criterion present, `whenNone`.
bool MatchCriteria(const ConnectionFacts& facts, const CriteriaSet& set, CriteriaMode mode, bool whenNone);

// The address with only its first `bits` bits kept (clamped to its size),
// the rest zero; the port bytes are zeroed whenever `bits` is at most the
// address's own size.
PackedAddress MaskAddress(const PackedAddress& packed, uint32_t bits);

// A level item: a level name (ASCII case ignored) or a decimal number;
// anything else is 0.
uint32_t LevelFromItem(std::string_view item) noexcept;

}  // namespace bh
