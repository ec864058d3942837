#include "core/object/OwnedObject.h"

#include "core/object/IChildList.h"

namespace bh {

OwnedObject::~OwnedObject() = default;

void* OwnedObject::Cast(InterfaceId id) {
  switch (id) {
    case IOwned::kId:
      return static_cast<IOwned*>(this);
    case IMsg::kId:
      return static_cast<IMsg*>(this);
    case ISetup::kId:
      return static_cast<ISetup*>(this);
    default:
      return ObjectImplRoot::Cast(id);
  }
}

void OwnedObject::SetOwner(IObj* owner) {
  // The very pointer already stored (compared as passed): no count changes.
  if (owner == owner_.Get()) return;
  // The new owner is referenced before the old one is released, so setting
  // the same owner through another of its faces never lets it reach zero.
  InterfacePtr<IObj> next(owner);
  owner_.Swap(next);
}

void OwnedObject::DropOwner() noexcept {
  InterfacePtr<IObj> former;
  former.Swap(owner_);
}

PropertyMap OwnedObject::AdoptOwner(PropertyMap properties, const ConstructionStack& stack) {
  return Setup(std::move(properties), stack);
}

PropertyMap OwnedObject::Setup(PropertyMap properties, const ConstructionStack& stack) {
  if (!stack.empty()) {
    IObj* owner = stack.back().Get();  // a null entry clears the link
    SetOwner(owner);
    // Enrol only in an owner that is a container. A null last entry, or one
    // without a child list, leaves the object outside any list.
    if (AdoptionKind() == Adoption::OwnerAndChildList) {
      if (IChildList* list = CastTo<IChildList>(owner)) list->PushBack(InterfacePtr<IObj>(Identity()));
    }
  }
  return properties;
}

void OwnedObject::Finish(PropertyMap, const ConstructionStack&) {}

void OwnedObject::ReleaseChildren(PropertyMap properties) { Destroy(std::move(properties)); }

void OwnedObject::Destroy(PropertyMap) { DropOwner(); }

Value OwnedObject::Handle(const Value&, const Value&) { return Value(ValueType::Absent); }

}  // namespace bh
