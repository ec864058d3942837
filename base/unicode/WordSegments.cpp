#include "base/unicode/WordSegments.h"

#include <algorithm>

#include "base/unicode/LenientUtf8.h"
#include "base/unicode/WordBreakEngine.h"

namespace bh {

std::vector<ByteRange> WordSegments(std::string_view text, uint32_t start, uint32_t end) {
  // Offsets are 32-bit; a longer text is looked at up to 4 GiB.
  const size_t size = std::min<size_t>(text.size(), std::numeric_limits<uint32_t>::max());
  const size_t first = std::min<size_t>(start, size);
  const size_t last = std::max(first, std::min<size_t>(end, size));
  const std::string_view range = text.substr(first, last - first);

  std::vector<ByteRange> words;
  auto sink = [&words](ByteRange segment, bool wordLike) {
    if (wordLike) words.push_back(segment);
  };
  WordBreakEngine engine;
  size_t pos = 0;
  uint32_t c;
  while (NextLenientCodePoint(range, pos, c)) engine.Feed(c, static_cast<uint32_t>(pos), sink);
  engine.Finish(sink);
  return words;
}

}  // namespace bh
