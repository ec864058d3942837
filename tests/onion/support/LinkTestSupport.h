#pragma once
// Stand-ins for the objects around a relay link in tests: a circuit that
// records its cells and a listener of property changes.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/lifetime/RefCounted.h"
#include "core/object/IObsProp.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "core/registry/ClassRegistration.h"
#include "onion/link/GuardLink.h"
#include "onion/link/ILink.h"

namespace bh::test {

class TestCircuit : public ObjectImpl<PropertyObjectBase, ICellSink> {
 public:
  struct Received {
    uint32_t command;
    std::string payload;
  };
  void ReceiveCell(uint32_t command, const std::string& payload) override {
    cells.push_back({command, payload});
    if (onCell) onCell(command, payload);
  }
  void LinkClosed(NetErrorCode code) override {
    closedWith.push_back(code);
    if (onClosed) onClosed(code);
  }

  std::vector<Received> cells;
  std::vector<NetErrorCode> closedWith;
  std::function<void(uint32_t, const std::string&)> onCell;
  std::function<void(NetErrorCode)> onClosed;
};

inline InterfacePtr<IObj> MakeTestCircuit(uint32_t id) {
  CreatedObject created = MakeObject<TestCircuit>(PropertyMap(), ConstructionStack{});
  CastTo<IProp>(created.object.Get())->Set(Value(BH_ID("id")), Value(id));
  return created.object;
}

inline TestCircuit* AsTestCircuit(const InterfacePtr<IObj>& object) {
  return static_cast<TestCircuit*>(CastTo<ICellSink>(object.Get()));
}

inline InterfacePtr<IObj> MakeGuardLink(const std::string& location4) {
  PropertyMap properties;
  properties.SetById(BH_ID("type"), Value(kGuardLinkType));
  properties.SetById(BH_ID("location4"), Value(location4));
  CreatedObject created = MakeObject<GuardLink>(std::move(properties), ConstructionStack{});
  CastTo<ISetup>(created.object.Get())->Finish(std::move(created.remaining), ConstructionStack{});
  return created.object;
}

inline GuardLink* AsGuardLink(const InterfacePtr<IObj>& object) {
  return static_cast<GuardLink*>(CastTo<IGuardLink>(object.Get()));
}

// Calls a function on every change of the watched object's properties.
class PropertyWatcher final : public IPropObs {
 public:
  using Hook = std::function<void(uint32_t key, const Value& newValue)>;
  PropertyWatcher(IObj* object, Hook hook) : object_(object), hook_(std::move(hook)) {
    if (auto* observable = CastTo<IObsProp>(object_)) observable->AddListener(self());
  }
  ~PropertyWatcher() {
    if (auto* observable = CastTo<IObsProp>(object_)) observable->RemoveListener(self());
  }
  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == IPropObs::kId ? static_cast<IPropObs*>(this) : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnPropertyChanged(const ObjRef<IObj>&, const Value& key, const Value& newValue, const Value&) override {
    hook_(key.AsUInt32(), newValue);
  }

 private:
  IPropObs* self() { return this; }
  IObj* object_;
  Hook hook_;
};

}  // namespace bh::test
