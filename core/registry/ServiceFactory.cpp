#include "core/registry/ServiceFactory.h"

namespace bh {

PropertyPass PassThroughProperties() {
  return [](PropertyMap properties, PropertyMap extra, const ConstructionStack&) {
    return PropertyMapPair(std::move(properties), std::move(extra));
  };
}

const FactoryEntry& ServiceFactory::Find(const Value& type, const Value& classId) const {
  auto it = registrations_.find(ClassKey{type, classId});
  if (it == registrations_.end()) throw UnknownObjTypeException();
  return it->second;
}

PropertyMapPair ServiceFactory::InitProperties(PropertyMap properties, PropertyMap extra,
                                               const ConstructionStack& stack) {
  // The maps are ours from here on: an unknown key consumes them.
  PropertyMap props = std::move(properties);
  PropertyMap more = std::move(extra);
  const FactoryEntry& entry = Find(props.GetById(kTypeKey), props.GetById(kClassKey));
  return entry.pass(std::move(props), std::move(more), stack);
}

CreatedObject ServiceFactory::Create(PropertyMap properties, const ConstructionStack& stack) {
  PropertyMap props = std::move(properties);
  // Copies of the key: the factory takes the map.
  const ClassFactory factory = Find(props.GetById(kTypeKey), props.GetById(kClassKey)).factory;
  return factory(std::move(props), stack);
}

CreatedObject ServiceFactory::CreateByName(PropertyMap properties, const ConstructionStack& stack) {
  PropertyMap props = std::move(properties);
  const ClassFactory factory = Find(props.GetByName("type"), props.GetByName("class")).factory;
  return factory(std::move(props), stack);
}

void ServiceFactory::Register(const Value& type, const Value& classId, const PropertyPass& pass,
                              const ClassFactory& factory) {
  FactoryEntry entry{pass, factory};
  registrations_[ClassKey{type, classId}] = std::move(entry);
}

}  // namespace bh
