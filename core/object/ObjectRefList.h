#pragma once
// Lists of counted object references, worked on by object identity (the IObj
// face): two entries are the same object when their IObj views are one
// address, and a null entry matches a null reference.
#include "core/lifetime/InterfacePtr.h"

namespace bh {

// Appends the object's IObj view with one reference (null for a null
// reference or an object without IObj) and answers the list.
ObjectList AppendRef(ObjectList list, IObj* object);

// Removes every entry that is the same object as `object`, keeping the order
// of the others, and drops the removed entries' references.
void RemoveRef(ObjectList& list, IObj* object);

// The first entry in [first, last) that is the same object, or last.
ObjectList::const_iterator FindRef(ObjectList::const_iterator first, ObjectList::const_iterator last, IObj* object);

// Handlers with nothing to do, for callback slots a caller must fill but has
// no use for.
struct IgnoreArguments {
  template <class... Args>
  void operator()(Args&&...) const noexcept {}
};

}  // namespace bh
