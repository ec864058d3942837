#pragma once
// A range of byte offsets into a text, end exclusive. (0, 0) also serves as
// "nothing found" where a search returns one.
#include <cstdint>

namespace bh {

struct ByteRange {
  uint32_t start = 0;
  uint32_t end = 0;

  constexpr bool Empty() const noexcept { return start >= end; }
  constexpr uint32_t Size() const noexcept { return end > start ? end - start : 0; }
  friend constexpr bool operator==(const ByteRange&, const ByteRange&) = default;
};

}  // namespace bh
