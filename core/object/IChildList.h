#pragma once
// IChildList: the ordered children of a tree object.
//
// Each non-null entry holds one reference to a child's IObj face. Data and
// GetChild lend (no reference, good until the list next changes); RemoveRange
// and TakeAll hand the removed references to the caller. Positions given to
// the changing operations are checked: a call that would reach outside the
// list, or a Reorder whose order is not a permutation of its run, changes
// nothing.
#include <cstdint>
#include <vector>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/IObj.h"

namespace bh {

using IndexList = std::vector<uint32_t>;

struct IChildList : IObj {
  static constexpr InterfaceId kId = 0x0d4ea122u;
  // Appends the child (its IObj face, cast by the caller) as the last entry.
  // A null child appends a null entry. Inserting at p is PushBack followed by
  // MoveRange(Count() - 1, 1, p).
  virtual void PushBack(InterfacePtr<IObj> child) = 0;
  // Moves the block [first, first + count) to stand before the entry that
  // stood at `dest` (dest == Count() means the end). No count changes.
  virtual void MoveRange(uint32_t first, uint32_t count, uint32_t dest) = 0;
  // The new entry start + k is the old entry start + order[k]. Nothing
  // happens when start is at or past the end.
  virtual void Reorder(const IndexList& order, uint32_t start) = 0;
  virtual ObjectList RemoveRange(uint32_t first, uint32_t count) = 0;
  virtual ObjectList TakeAll() = 0;
  virtual const ObjectList& Data() = 0;
  // The entry at `index` as IObj without a reference; null out of range or
  // for a null entry.
  virtual IObj* GetChild(uint32_t index) = 0;
  virtual int32_t Count() = 0;

 protected:
  ~IChildList() = default;
};
// The child list's id is the hash of its short name.
static_assert(IChildList::kId == HashName("ICont"));
using ICont = IChildList;

}  // namespace bh
