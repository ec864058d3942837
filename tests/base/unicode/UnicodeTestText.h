#pragma once
// Building test texts from pieces and code points.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/text/Utf8.h"

namespace bh::test {

// Concatenation by appending (literal + string trips a false compiler
// warning in optimised builds).
template <typename... Parts>
std::string Cat(const Parts&... parts) {
  std::string s;
  (s.append(std::string_view(parts)), ...);
  return s;
}

// The UTF-8 of the code points, in order.
inline std::string Cp(std::initializer_list<uint32_t> codePoints) {
  std::string s;
  for (uint32_t c : codePoints) AppendUtf8(s, c);
  return s;
}

}  // namespace bh::test
