#pragma once
// Small tree-object classes for the object-model tests. Each logs what
// happens to it ("destroy:<name>" when ISetup::Destroy runs, "free:<name>"
// when its storage goes) into the log the test installs.
#include <string>
#include <vector>

#include "core/lifetime/InterfacePtr.h"
#include "core/lifetime/RefCounted.h"
#include "core/object/ObjectBases.h"
#include "core/registry/ClassRegistration.h"
#include "core/ids/CoreIds.h"

namespace bh::testing {


struct EventLog {
  std::vector<std::string> events;
  std::string Joined() const {
    std::string all;
    for (const auto& e : events) all += (all.empty() ? "" : " ") + e;
    return all;
  }
};

// The log of the current test; set by the fixture, null otherwise.
inline EventLog* gLog = nullptr;

inline void Note(const std::string& what, IProp* self) {
  if (gLog) gLog->events.push_back(what + ":" + self->Get(Value(ids::kName)).GetString());
}

template <class Base, Adoption kAdoption>
class Logged : public Base {
 public:
  void Destroy(PropertyMap properties) override {
    Note("destroy", this);
    Base::Destroy(std::move(properties));
  }
  ~Logged() override { Note("free", this); }

 protected:
  Adoption AdoptionKind() const override { return kAdoption; }
};

using TestLeaf = Logged<PropertyObjectBase, Adoption::OwnerAndChildList>;
using TestNode = Logged<ContainerObjectBase, Adoption::OwnerAndChildList>;
using TestWidget = Logged<PropertyObjectBase, Adoption::OwnerOnly>;
using TestPanel = Logged<ContainerObjectBase, Adoption::OwnerOnly>;

// Makes a counted T through its class factory, named, under the last entry
// of `stack`; answers it with the caller's one reference.
template <class T>
InterfacePtr<IObj> Make(const std::string& name, const ConstructionStack& stack = {}) {
  CreatedObject created = MakeObject<T>(PropertyMap(), stack);
  CastTo<IProp>(created.object.Get())->Set(Value(ids::kName), Value(name));
  return created.object;
}

inline ConstructionStack StackOf(const InterfacePtr<IObj>& parent) { return ConstructionStack{parent}; }

inline std::string NameOf(IObj* object) {
  IProp* prop = CastTo<IProp>(object);
  return prop ? prop->Get(Value(ids::kName)).GetString() : std::string(object ? "?" : "null");
}

inline std::string ChildNames(IObj* container) {
  std::string names;
  IChildList* list = CastTo<IChildList>(container);
  if (!list) return "-";
  for (const auto& child : list->Data()) names += NameOf(child.Get()).substr(0, 1);
  return names;
}

// The reference count of a counted test object.
template <class T>
int32_t RefsOf(IObj* object) {
  return static_cast<RefCounted<T>*>(static_cast<T*>(CastTo<IProp>(object)))->DebugRefCount();
}

}  // namespace bh::testing
