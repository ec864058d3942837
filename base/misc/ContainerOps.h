#pragma once
// Small container operations shared across the program: overlaying one
// property map on another, moving a block inside a vector, and splitting a
// vector at an element. (A keyed look-up with an empty default is
// PropertyMap::GetById.)
#include <algorithm>
#include <cstddef>
#include <vector>

namespace bh {

class PropertyMap;

// `base` with every key of `overlay` set to the overlay's value (inserted, or
// assigned with Value::Assign), the overlay visited in key order. Unlike
// PropertyMap::Set, an Absent overlay value is stored, not taken as erasure.
PropertyMap MergeProperties(const PropertyMap& overlay, PropertyMap base);

// Moves the block [first, last) so that it starts at `target` when the
// target lies before it, or ends at `target` when the target lies at or
// after its end; a target inside the block changes nothing. Returns the
// position after the moved block, the position of its first element, or
// the target itself, in those three cases.
template <typename T>
size_t MoveRange(std::vector<T>& v, size_t first, size_t last, size_t target) {
  if (target < first) {
    std::rotate(v.begin() + static_cast<ptrdiff_t>(target), v.begin() + static_cast<ptrdiff_t>(first),
                v.begin() + static_cast<ptrdiff_t>(last));
    return target + (last - first);
  }
  if (target >= last && last > first) {
    std::rotate(v.begin() + static_cast<ptrdiff_t>(first), v.begin() + static_cast<ptrdiff_t>(last),
                v.begin() + static_cast<ptrdiff_t>(target));
    return target - (last - first);
  }
  return target;
}

// The elements before the first `value`, as a new vector; `source` keeps
// the elements after it. Without `value`: an empty vector and no change.
template <typename T>
std::vector<T> TakeUntilElement(std::vector<T>& source, const T& value) {
  const auto it = std::find(source.begin(), source.end(), value);
  if (it == source.end()) return {};
  std::vector<T> head(source.begin(), it);
  source.erase(source.begin(), it + 1);
  return head;
}

// Bends t in [0, 1] so that a / (a + b) maps to one half.
double BiasCurve(double a, double b, double t);

}  // namespace bh
