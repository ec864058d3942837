#pragma once
// The relay list ("Routers"): the directory's list of relay rows, indexed
// by `next_attempt_time`, `mdhash`, `location4`, `location6` and `idhash`.
// A child joining the list is indexed and keeps its remover in its
// `index_remover` property; a child leaving is taken out of the indexes.
// Main thread only.
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "onion/directory/PropIndex.h"

namespace bh {

class RelayList : public ObjectImpl<ContainerObjectBase, IPropIndex> {
 public:
  // IPropIndex
  Remover Insert(IObj* object) override { return indexes_.Insert(object); }
  bool IsIndexed(uint32_t key) override { return indexes_.IsIndexed(key); }
  ObjectList FindAll(const Value& value, uint32_t key) override { return indexes_.FindAll(value, key); }
  IObj* Find(const Value& value, uint32_t key) override { return indexes_.Find(value, key); }
  IObj* UpperBound(const Value& value, uint32_t key) override { return indexes_.UpperBound(value, key); }
  const Index& GetIndex(uint32_t key) override { return indexes_.GetIndex(key); }

  // IChildList: the changes that keep the indexes.
  void PushBack(InterfacePtr<IObj> child) override;
  ObjectList RemoveRange(uint32_t first, uint32_t count) override;
  ObjectList TakeAll() override;

  // IProp: "d_name", "s_name" and "saved_keys", then the stored values.
  Value Get(const Value& key) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }

 protected:
  RelayList();
  ~RelayList() override;

 private:
  static void Unindex(const InterfacePtr<IObj>& child);

  PropIndexSet indexes_;
};

}  // namespace bh
