#include "core/object/ObjectTree.h"

#include "core/object/IProp.h"
#include "core/object/ISetup.h"

namespace bh {

bool RemoveChild(IChildList* list, IObj* object) {
  IObj* identity = IdentityOf(object);
  const ObjectList& children = list->Data();
  for (size_t i = 0; i < children.size(); ++i) {
    if (IdentityOf(children[i].Get()) != identity) continue;
    InterfacePtr<ISetup> setup(identity);
    list->RemoveRange(static_cast<uint32_t>(i), 1);
    if (setup) setup->Destroy(PropertyMap());
    return true;
  }
  return false;
}

void DestroyObject(IObj* object) {
  IObj* identity = IdentityOf(object);
  if (!identity) return;
  if (IOwned* owned = CastTo<IOwned>(identity)) {
    if (InterfacePtr<IChildList> ownerList{owned->GetOwner().Get()}) {
      RemoveChild(ownerList.Get(), identity);
      return;
    }
  }
  if (ISetup* setup = CastTo<ISetup>(identity)) setup->Destroy(PropertyMap());
}

ObjRef<IObj> GetGrandOwner(IOwned*& cursor) {
  IObj* owner = nullptr;
  for (int step = 0; step < 2; ++step) {
    if (!cursor) return nullptr;
    owner = cursor->GetOwner().Get();
    if (!owner) {
      cursor = nullptr;
      return nullptr;
    }
    cursor = CastTo<IOwned>(owner);
  }
  return ObjRef<IObj>(IdentityOf(owner));
}

IObj* FindChildByProperty(IChildList* list, const Value& wanted, const Value& key) {
  if (!list) return nullptr;
  for (const InterfacePtr<IObj>& child : list->Data()) {
    if (!child) continue;
    if (IProp* prop = CastTo<IProp>(child.Get())) {
      if (prop->Get(key) == wanted) return child.Get();
    }
    if (IChildList* below = CastTo<IChildList>(child.Get())) {
      if (IObj* found = IdentityOf(FindChildByProperty(below, wanted, key))) return found;
    }
  }
  return nullptr;
}

ObjRef<IObj> FindDescendantByProperty(ObjRef<IObj> object, const Value& wanted, const Value& key) {
  IObj* identity = IdentityOf(object.Get());
  if (!identity) return nullptr;
  return ObjRef<IObj>(FindChildByProperty(CastTo<IChildList>(identity), wanted, key));
}

}  // namespace bh
