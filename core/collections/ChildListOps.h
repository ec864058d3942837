#pragma once
// Operations shared by every child list: copying a run of children, moving a
// block, reordering a run by an index list, and tearing all children down.
//
// Positions are checked: the changing operations answer false and change
// nothing when a call would reach outside the vector or an order is not a
// permutation of its run.
#include <cstddef>
#include <cstdint>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/IChildList.h"

namespace bh {

// The largest number of entries a vector built here may hold.
inline constexpr size_t kMaxChildListSize = 0x3FFFFFFF;

// True when [first, first + count) lies inside a list of `size` entries.
bool IsRangeInside(size_t size, uint32_t first, uint32_t count) noexcept;

// A new vector holding the entries [first, last) of a vector, each with a
// reference of its own. Throws std::bad_alloc past kMaxChildListSize.
ObjectList CopyRefVector(ObjectList::const_iterator first, ObjectList::const_iterator last);

// Moves the block [first, first + count) so that it stands before the entry
// that stood at `dest`; dest inside the block moves nothing. No reference
// count changes. False (and nothing moved) when first + count or dest lies
// past the end.
bool MoveRangeInPlace(ObjectList& list, uint32_t first, uint32_t count, uint32_t dest) noexcept;

// Entry start + i becomes the former entry start + order[i]. With start at or
// past the end nothing changes and the call counts as done (true). False, with
// nothing changed, when the run start + order.size() reaches past the end or
// the order is not a permutation of 0 .. order.size() - 1. References move
// with the entries; none is added or released.
bool PermuteByIndices(ObjectList& list, const IndexList& order, uint32_t start);

// Tears down every child of `list`, from the last to the first: each child
// leaves the list before its ISetup::Destroy runs, kept alive by a reference
// of this call. A child whose teardown adds to the list is followed by the new
// entry. An exception from a child passes on; the children not yet reached
// stay in the list.
void DestroyAllChildren(IChildList* list);

}  // namespace bh
