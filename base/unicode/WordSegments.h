#pragma once
// The words of a text: the segments between UAX #29 word boundaries that
// hold a letter or a number, as byte ranges.
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "base/text/ByteRange.h"

namespace bh {

// Word-like segments of text[start, end), offsets relative to `start`. The
// start is clamped to the text's length and the end to the bytes that
// exist; (0, max) segments the whole text. Bytes that do not decode are
// skipped.
std::vector<ByteRange> WordSegments(std::string_view text, uint32_t start = 0,
                                    uint32_t end = std::numeric_limits<uint32_t>::max());

}  // namespace bh
