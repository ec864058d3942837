#include "core/object/ObjectRefList.h"

#include <algorithm>

namespace bh {

ObjectList AppendRef(ObjectList list, IObj* object) {
  InterfacePtr<IObj> entry(object);  // released again if the list cannot grow
  list.push_back(std::move(entry));
  return list;
}

void RemoveRef(ObjectList& list, IObj* object) {
  IObj* identity = IdentityOf(object);
  auto kept = std::stable_partition(list.begin(), list.end(), [identity](const InterfacePtr<IObj>& entry) {
    return IdentityOf(entry.Get()) != identity;
  });
  list.erase(kept, list.end());
}

ObjectList::const_iterator FindRef(ObjectList::const_iterator first, ObjectList::const_iterator last,
                                   IObj* object) {
  IObj* identity = IdentityOf(object);
  return std::find_if(first, last, [identity](const InterfacePtr<IObj>& entry) {
    return IdentityOf(entry.Get()) == identity;
  });
}

}  // namespace bh
