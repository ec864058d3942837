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
//
// ForwardedProperties: IProp for a wrapper whose properties are those of
// the object it wraps (a socket adapter and the socket below it). The class
// names that object by overriding PropertyTarget; while it is null there
// are no properties. A class with keys of its own overrides Get and Set,
// answers its keys and passes the rest on to ForwardedProperties.
#include "core/object/IProp.h"
#include "core/object/ISetup.h"

#include <utility>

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

class ForwardedProperties : public IProp {
 public:
  using Face = IProp;
  Value Get(const Value& key) override {
    IProp* target = TargetProperties();
    return target ? target->Get(key) : Value();
  }
  const Value& GetRef(const Value& key) override {
    IProp* target = TargetProperties();
    return target ? target->GetRef(key) : PropertyMap::EmptyValue();
  }
  void ForEach(uint32_t argument, const Visitor& visitor) override {
    if (IProp* target = TargetProperties()) target->ForEach(argument, visitor);
  }
  Value Set(const Value& key, Value value) override {
    IProp* target = TargetProperties();
    return target ? target->Set(key, std::move(value)) : Value();
  }
  void OnChanged(const Value&, const Value&, const Value&) override {}

 protected:
  ~ForwardedProperties() = default;
  // The object whose properties these are, or null.
  virtual IObj* PropertyTarget() const = 0;

 private:
  IProp* TargetProperties() const {
    IObj* target = PropertyTarget();
    return target ? static_cast<IProp*>(target->Cast(IProp::kId)) : nullptr;
  }
};

}  // namespace bh
