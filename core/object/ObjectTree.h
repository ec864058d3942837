#pragma once
// Taking objects out of the tree and finding objects in it.
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IChildList.h"
#include "core/object/IOwned.h"
#include "core/object/Value.h"

namespace bh {

// Takes the object out of the tree and takes it down. When it has an owner
// with a child list, it is removed from that list and its ISetup::Destroy runs
// (RemoveChild); an object that list does not hold is left alone. Otherwise
// (no IOwned, no owner, or an owner without a child list) its ISetup::Destroy
// runs. The caller keeps its own reference; the storage goes with the last
// Release. `object` may be any face of the object, or null.
void DestroyObject(IObj* object);
template <class I>
void DestroyObject(const InterfacePtr<I>& object) {
  DestroyObject(static_cast<IObj*>(object.Get()));
}

// Finds `object` in `list` by identity; when there, removes that one entry and
// calls the object's ISetup::Destroy, holding a reference through it. Answers
// whether the object was found.
bool RemoveChild(IChildList* list, IObj* object);

// The owner of the owner of the cursor's object, as IObj, or null. The cursor
// moves up as it goes and ends at that owner's IOwned (null when the walk
// ends early).
ObjRef<IObj> GetGrandOwner(IOwned*& cursor);

// Depth first, in list order, a child before its own children: the first
// object below `list` whose property `key` equals `wanted`. A child without
// IProp is not compared but is searched below. No reference is added.
IObj* FindChildByProperty(IChildList* list, const Value& wanted, const Value& key);
// The same below `object`; null when it is null or keeps no child list.
ObjRef<IObj> FindDescendantByProperty(ObjRef<IObj> object, const Value& wanted, const Value& key);

}  // namespace bh
