#include "core/collections/ChildListOps.h"

#include <algorithm>
#include <new>

#include "core/object/ISetup.h"

namespace bh {

bool IsRangeInside(size_t size, uint32_t first, uint32_t count) noexcept {
  return static_cast<uint64_t>(first) + count <= size;
}

ObjectList CopyRefVector(ObjectList::const_iterator first, ObjectList::const_iterator last) {
  const auto n = static_cast<size_t>(last - first);
  if (n > kMaxChildListSize) throw std::bad_alloc();
  ObjectList copy;
  copy.reserve(n);
  copy.assign(first, last);  // each non-null entry gains a reference
  return copy;
}

bool MoveRangeInPlace(ObjectList& list, uint32_t first, uint32_t count, uint32_t dest) noexcept {
  if (!IsRangeInside(list.size(), first, count) || dest > list.size()) return false;
  const auto begin = list.begin();
  if (dest < first) {
    std::rotate(begin + dest, begin + first, begin + first + count);
  } else if (dest > static_cast<uint64_t>(first) + count) {
    std::rotate(begin + first, begin + first + count, begin + dest);
  }
  return true;
}

bool PermuteByIndices(ObjectList& list, const IndexList& order, uint32_t start) {
  if (start >= list.size()) return true;
  const size_t n = order.size();
  if (n > kMaxChildListSize) throw std::bad_alloc();
  if (n > list.size() - start) return false;
  std::vector<bool> seen(n, false);
  for (uint32_t index : order) {
    if (index >= n || seen[index]) return false;
    seen[index] = true;
  }
  // The temporary is complete before any entry moves.
  ObjectList moved(n);
  for (size_t i = 0; i < n; ++i) moved[i].Swap(list[start + order[i]]);
  if (start == 0 && n == list.size()) {
    list.swap(moved);
  } else {
    for (size_t i = 0; i < n; ++i) list[start + i].Swap(moved[i]);
  }
  return true;
}

void DestroyAllChildren(IChildList* list) {
  while (list->Count() > 0) {
    const auto last = static_cast<uint32_t>(list->Count() - 1);
    // Hold the child through its teardown: the list's reference may be its
    // only one.
    InterfacePtr<ISetup> child(list->GetChild(last));
    list->RemoveRange(static_cast<uint32_t>(list->Count() - 1), 1);
    if (child) child->Destroy(PropertyMap());
  }
}

}  // namespace bh
