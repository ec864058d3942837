#pragma once
// Ready-made implementations for classes that answer an interface without
// using it, listed among the interfaces of ObjectImpl:
//
//   class Service : public ObjectImpl<ObjectImplRoot, IMainLoop, SetupDefaults> { ... };
//
// EmptyProperties: IProp for a class without properties. Get answers Empty,
// GetRef a shared Empty, ForEach calls nothing, Set stores nothing and
// answers Empty, OnChanged does nothing.
//
// SetupDefaults: ISetup for a class outside the owner levels. Setup hands
// every property back unused and keeps no owner; Finish and Destroy do
// nothing.
#include "core/object/IProp.h"
#include "core/object/ISetup.h"

namespace bh {

class EmptyProperties : public IProp {
 public:
  using Face = IProp;
  Value Get(const Value&) override { return Value(); }
  const Value& GetRef(const Value&) override { return PropertyMap::EmptyValue(); }
  void ForEach(uint32_t, const Visitor&) override {}
  Value Set(const Value&, Value) override { return Value(); }
  void OnChanged(const Value&, const Value&, const Value&) override {}

 protected:
  ~EmptyProperties() = default;
};

class SetupDefaults : public ISetup {
 public:
  using Face = ISetup;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack&) override { return properties; }
  void Finish(PropertyMap, const ConstructionStack&) override {}
  void Destroy(PropertyMap) override {}

 protected:
  ~SetupDefaults() = default;
};

}  // namespace bh
