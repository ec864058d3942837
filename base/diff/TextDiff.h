#pragma once
// Differences between two texts, line by line and, inside changed lines,
// word by word, written as one text in which removed and added parts are
// enclosed in the caller's markers. Both levels use Myers' greedy
// shortest-edit-script algorithm ("An O(ND) Difference Algorithm", 1986)
// with an edit limit, and fall back to a coarser result when it is reached.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/diff/OverLimitException.h"
#include "base/text/TextSpan.h"

namespace bh {

struct DiffMarkers {
  std::string removedOpen;
  std::string removedClose;
  std::string addedOpen;
  std::string addedClose;
};

// One bit per edit after the elements both sequences share: false takes
// the next element of the first sequence as removed, true the next element
// of the second as added. Equal elements between edits are not in it.
using EditPath = std::vector<bool>;

// A shortest edit path from `first` to `second` (elements equal when their
// bytes are). Throws OverLimitException unless it has fewer than `limit`
// edits.
EditPath FindEditPath(const std::vector<TextSpan>& first, const std::vector<TextSpan>& second, size_t limit);

// The word-level difference of two lines, or "" when they are not worth
// comparing word by word: two tokens or fewer on a side, or more changed
// tokens than a third of the shorter line (and never `limit` or more).
std::string WordDiff(TextSpan first, TextSpan second, const DiffMarkers& markers, size_t limit);

// The difference of two texts: parts of `first` marked as removed, parts of
// `second` as added, lines joined by "\n". Needing `limit` or more line
// edits is no failure: the lines are then shown as all removed, then all
// added (still paired for word comparison).
std::string LineDiff(std::string_view first, std::string_view second, const DiffMarkers& markers, size_t limit);

}  // namespace bh
