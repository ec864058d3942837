#pragma once
// ISetup: how an object of the object tree is set up from its creation
// properties, told that its creation is complete, and taken out of the tree.
//
// Order of calls: the class factory constructs the object, takes a reference
// and calls Setup with the properties and the construction stack; Setup
// answers the properties it did not use. Finish gets those once creation is
// complete (at once in CreateObject, after the object's own children when a
// tree is built from a description). Destroy is called once when the object
// leaves the tree for good, while the caller still holds a reference: the
// object lets go of its children and its owner and may live on until its
// last reference goes.
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IObj.h"
#include "core/object/PropertyMap.h"

namespace bh {

// The objects under construction, outermost first, each held with a
// reference. The last entry is the parent of the object being made; it is
// empty for an object made on its own. Set-up code reads it and never keeps it.
using ConstructionStack = ObjectList;

struct ISetup : IObj {
  static constexpr InterfaceId kId = 0xb83eebbfu;
  virtual PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) = 0;
  virtual void Finish(PropertyMap remaining, const ConstructionStack& stack) = 0;
  virtual void Destroy(PropertyMap properties) = 0;

 protected:
  ~ISetup() = default;
};
static_assert(ISetup::kId == HashName("ISetup"));

}  // namespace bh
