#include "core/registry/GenericObjects.h"

#include "core/registry/ClassRegistration.h"

namespace bh {

InterfacePtr<IObj> ContainerObject::Create(PropertyMap properties, const ConstructionStack& stack) {
  CreatedObject created = MakeObject<ContainerObject>(std::move(properties), stack);
  if (ISetup* setup = CastTo<ISetup>(created.object.Get())) setup->Finish(std::move(created.remaining), stack);
  return created.object;
}

namespace {

const ClassRegistration kPropertyObjectRegistration(service::kRoot, kPropertyObjectType, MakeObject<PropertyObject>);
const ClassRegistration kContainerObjectRegistration(service::kRoot, kContainerObjectType,
                                                     MakeObject<ContainerObject>);

}  // namespace
}  // namespace bh
