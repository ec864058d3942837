#pragma once
// PropertyStore<Base>: the level that answers IProp over a PropertyMap of its
// own. Set changes the map and then runs OnChanged through the object's table,
// once per real change (insertion, replacement by an unequal value, removal
// by Empty). Levels above override OnChanged to tell listeners; a class adds
// its own reaction by overriding it and calling its base's.
//
// Base is OwnedObject for property objects and ObservableContainer for
// containers (see ObjectBases.h).
#include "core/object/IProp.h"
#include "core/object/ISetup.h"
#include "core/object/PropertyMap.h"

namespace bh {

// Set's steps over a map, shared by every PropertyStore: answers the former
// value and calls self.OnChanged after a real change. The new value handed to
// OnChanged is a copy, so it stays valid whatever a listener does to the map.
Value SetStoredProperty(IProp& self, PropertyMap& map, const Value& key, Value value);

template <class Base>
class PropertyStore : public IProp, public Base {
 public:
  void* Cast(InterfaceId id) override {
    return id == IProp::kId ? static_cast<IProp*>(this) : Base::Cast(id);
  }
  void AddRef() override {}
  void Release() override {}

  Value Get(const Value& key) override {
    const Value* v = properties_.Find(key);
    return v ? *v : Value();
  }
  const Value& GetRef(const Value& key) override {
    const Value* v = properties_.Find(key);
    return v ? *v : PropertyMap::EmptyValue();
  }
  void ForEach(uint32_t, const Visitor& visitor) override {
    for (const auto& [key, value] : properties_) visitor(key, value);
  }
  Value Set(const Value& key, Value value) override {
    return SetStoredProperty(*this, properties_, key, std::move(value));
  }
  void OnChanged(const Value&, const Value&, const Value&) override {}

 protected:
  PropertyStore() = default;
  ~PropertyStore() override = default;

  PropertyMap& Properties() noexcept { return properties_; }
  const PropertyMap& Properties() const noexcept { return properties_; }

  // The set-up of the generic objects: each creation property is stored
  // through Set (in key order), then the tree level adopts the owner with no
  // properties. Nothing is left over.
  PropertyMap SetupFromProperties(const PropertyMap& properties, const ConstructionStack& stack) {
    for (const auto& [key, value] : properties) Set(key, value);
    return Base::Setup(PropertyMap(), stack);
  }

 private:
  PropertyMap properties_;
};

}  // namespace bh
