#pragma once
// The two generic classes of the root service: PropertyObject, a plain bag of
// observable properties, and ContainerObject, the same with an ordered list
// of children. The root of the object tree and the settings store are
// ContainerObjects. Their set-up stores every creation property through IProp
// and then adopts the owner from the construction stack, enrolling in its
// child list; nothing is left over.
#include "core/object/ObjectBases.h"
#include "core/registry/IFactory.h"
#include "core/ids/CoreIds.h"

namespace bh {


class PropertyObject : public PropertyObjectBase {
 public:
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
};

class ContainerObject : public ContainerObjectBase {
 public:
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }

  // Makes one directly, not through the root service: as its class factory
  // does, then ISetup::Finish. Answers it with one reference.
  static InterfacePtr<IObj> Create(PropertyMap properties, const ConstructionStack& stack);
};

}  // namespace bh
