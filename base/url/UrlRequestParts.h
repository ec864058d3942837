#pragma once
// What an address's ":cookie:" and ":header:" extensions contribute to an
// outgoing request. Both come from stored or user-supplied text, so neither
// may carry a line break (or any other control byte) into the request head:
// a CR LF there would let the text add headers of its own or end the head.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bh {

// The value of the "Cookie" header for a cookie part: a blank inserted after
// every ';' that is not the last byte, and every control byte other than a
// tab left out.
std::string UrlCookieHeaderValue(std::string_view cookiePart);

// The extra request headers of a header part, in order (a later line of the
// same name is meant to replace an earlier one): the part is percent-decoded
// and trimmed, cut into lines at every CR and LF, and each line split at its
// first ':' into a trimmed name and a trimmed value (empty without a ':').
// Lines with an empty name are skipped, and so are lines whose name holds a
// control byte or a tab or whose value holds a control byte other than a tab.
std::vector<std::pair<std::string, std::string>> UrlHeaderLines(std::string_view headerPart);

}  // namespace bh
