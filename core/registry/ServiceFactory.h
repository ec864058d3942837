#pragma once
// ServiceFactory: the one implementation of IFactory, a plain property object
// with the registrations of its service. The ServiceRegistry makes one per
// service id and never frees it (Uncounted).
#include <map>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "core/registry/IFactory.h"

namespace bh {

// The key of a registration: (type, class), ordered by type and then class in
// Value order.
struct ClassKey {
  Value type;
  Value classId;
  bool operator<(const ClassKey& other) const noexcept {
    if (type < other.type) return true;
    if (other.type < type) return false;
    return classId < other.classId;
  }
};

struct FactoryEntry {
  PropertyPass pass;
  ClassFactory factory;
};

class ServiceFactory : public ObjectImpl<PropertyObjectBase, IFactory> {
 public:
  PropertyMapPair InitProperties(PropertyMap properties, PropertyMap extra, const ConstructionStack& stack) override;
  CreatedObject Create(PropertyMap properties, const ConstructionStack& stack) override;
  CreatedObject CreateByName(PropertyMap properties, const ConstructionStack& stack) override;
  void Register(const Value& type, const Value& classId, const PropertyPass& pass,
                const ClassFactory& factory) override;

  // Stores the creation properties through IProp and adopts with none left.
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }

  size_t RegistrationCount() const noexcept { return registrations_.size(); }

 private:
  const FactoryEntry& Find(const Value& type, const Value& classId) const;

  std::map<ClassKey, FactoryEntry> registrations_;
};

}  // namespace bh
