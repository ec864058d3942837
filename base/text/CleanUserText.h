#pragma once
// The form in which text received from users or other sites is stored:
// valid UTF-8 (bad bytes become "_"), no control characters but tab and
// line ends (others become "_"), and line ends as LF alone.
#include <string>
#include <string_view>

namespace bh {

std::string CleanUserText(std::string_view text);

}  // namespace bh
