#pragma once
// IOwned: the owner link of a tree object.
//
// The owner is taken from the construction stack when the object is set up
// (AdoptOwner, the same operation as ISetup::Setup) and held with a counted
// reference. An object that enrols in its owner's child list is held by that
// list in turn, so owner and child keep each other alive until the owner's
// ReleaseChildren (the same operation as ISetup::Destroy) takes the subtree
// down.
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IObj.h"
#include "core/object/ISetup.h"

namespace bh {

struct IOwned : IObj {
  static constexpr InterfaceId kId = 0xb8004cebu;
  // The owner's IObj face, without a reference; null when there is none.
  virtual ObjRef<IObj> GetOwner() = 0;
  // Replaces the owner link with any face of the new owner, or null.
  virtual void SetOwner(IObj* owner) = 0;
  virtual PropertyMap AdoptOwner(PropertyMap properties, const ConstructionStack& stack) = 0;
  // Takes the children down, last first, then drops the owner link. The
  // properties are not read.
  virtual void ReleaseChildren(PropertyMap properties) = 0;

 protected:
  ~IOwned() = default;
};
static_assert(IOwned::kId == HashName("IOwned"));

}  // namespace bh
