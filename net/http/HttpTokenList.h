#pragma once
// Token lists of the server's settings (MIME type lists and the like).
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

// Splits at ",", ";" and every byte below "!"; empty tokens are kept, and an
// empty text gives no token.
std::vector<std::string> SplitTokenList(std::string_view text);

// The distinct strings of a list, in byte order.
std::set<std::string> MakeStringSet(const std::vector<std::string>& strings);

}  // namespace bh
