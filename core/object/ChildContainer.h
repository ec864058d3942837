#pragma once
// ChildContainer: the level that gives a tree object its ordered children
// (IChildList). Destroying it releases every child still held, first to last.
// Its ISetup::Destroy tears the children down, last first, before dropping the
// owner link.
#include "core/object/IChildList.h"
#include "core/object/OwnedObject.h"

namespace bh {

class ChildContainer : public IChildList, public OwnedObject {
 public:
  void* Cast(InterfaceId id) override;
  void AddRef() override {}
  void Release() override {}

  void PushBack(InterfacePtr<IObj> child) override;
  void MoveRange(uint32_t first, uint32_t count, uint32_t dest) override;
  void Reorder(const IndexList& order, uint32_t start) override;
  ObjectList RemoveRange(uint32_t first, uint32_t count) override;
  ObjectList TakeAll() override;
  const ObjectList& Data() override { return children_; }
  IObj* GetChild(uint32_t index) override;
  int32_t Count() override { return static_cast<int32_t>(children_.size()); }

  void Destroy(PropertyMap properties) override;

 protected:
  ChildContainer() = default;
  ~ChildContainer() override;

  // The list changes themselves; false when the call was refused (positions
  // outside the list, an order that is not a permutation).
  bool MoveChildren(uint32_t first, uint32_t count, uint32_t dest) noexcept;
  bool ReorderChildren(const IndexList& order, uint32_t start);
  bool RemoveChildren(uint32_t first, uint32_t count, ObjectList& removed);

 private:
  ObjectList children_;
};

}  // namespace bh
