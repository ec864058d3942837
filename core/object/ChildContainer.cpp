#include "core/object/ChildContainer.h"

#include "core/collections/ChildListOps.h"

namespace bh {

ChildContainer::~ChildContainer() = default;

void* ChildContainer::Cast(InterfaceId id) {
  if (id == IChildList::kId) return static_cast<IChildList*>(this);
  return OwnedObject::Cast(id);
}

void ChildContainer::PushBack(InterfacePtr<IObj> child) { children_.push_back(std::move(child)); }

bool ChildContainer::MoveChildren(uint32_t first, uint32_t count, uint32_t dest) noexcept {
  return MoveRangeInPlace(children_, first, count, dest);
}

bool ChildContainer::ReorderChildren(const IndexList& order, uint32_t start) {
  return PermuteByIndices(children_, order, start);
}

bool ChildContainer::RemoveChildren(uint32_t first, uint32_t count, ObjectList& removed) {
  if (!IsRangeInside(children_.size(), first, count)) return false;
  // The copy is complete (and may throw) before the list changes, so no
  // removed child is destroyed inside the call.
  removed = CopyRefVector(children_.begin() + first, children_.begin() + first + count);
  children_.erase(children_.begin() + first, children_.begin() + first + count);
  return true;
}

void ChildContainer::MoveRange(uint32_t first, uint32_t count, uint32_t dest) { MoveChildren(first, count, dest); }

void ChildContainer::Reorder(const IndexList& order, uint32_t start) { ReorderChildren(order, start); }

ObjectList ChildContainer::RemoveRange(uint32_t first, uint32_t count) {
  ObjectList removed;
  RemoveChildren(first, count, removed);
  return removed;
}

ObjectList ChildContainer::TakeAll() {
  ObjectList taken;
  taken.swap(children_);
  return taken;
}

IObj* ChildContainer::GetChild(uint32_t index) {
  if (index >= children_.size()) return nullptr;
  return CastTo<IObj>(children_[index].Get());
}

void ChildContainer::Destroy(PropertyMap) {
  DestroyAllChildren(this);
  DropOwner();
}

}  // namespace bh
