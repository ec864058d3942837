#pragma once
// A site's redirect rules: the text of its "redirects.txt" (nested
// "key = value" and "key = { ... }" entries) parsed into a tree of maps
// keyed by path components, and the walk of a request target through it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/object/PropertyMap.h"

namespace bh {

// Where a redirects text stopped making sense: a 1-based line and a
// 0-based byte column.
struct RedirectSyntaxError {
  uint64_t line = 0;
  uint64_t column = 0;
};

struct RedirectParseResult {
  PropertyMap rules;  // empty after an error
  std::optional<RedirectSyntaxError> error;
};

RedirectParseResult ParseRedirectRules(std::string_view text);

struct RedirectDecision {
  enum class Kind { None, NotFound, Found };
  Kind kind = Kind::None;
  std::string location;  // for Found
};

// The walk of `target` (path and query, undecoded) through `rules`. A
// Location never holds CR, LF or another control byte: those taken from
// the request's decoded path are encoded again.
RedirectDecision LookUpRedirect(const PropertyMap& rules, std::string_view target);

}  // namespace bh
