#pragma once
// Resolving a reference (a redirect's location, a link) against the address
// it was found at.
#include <string>
#include <string_view>

namespace bh {

// The absolute address of `reference` resolved against `base` (RFC 3986
// section 5.2): a reference with a scheme is taken as it is, "//host..."
// keeps the base's scheme, "/path" the base's authority, "?query" the base's
// path, and any other text is merged with the base's directory; "." and
// ".." segments are removed. The base's ":cookie:" and ":header:" parts stay
// with it, as they belong to the same host.
std::string ResolveRelativeUrl(std::string_view base, std::string_view reference);

}  // namespace bh
