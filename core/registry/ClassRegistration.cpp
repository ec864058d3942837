#include "core/registry/ClassRegistration.h"

namespace bh {

void RegisterClass(IFactory* service, uint32_t typeId, std::optional<uint32_t> classId, ClassFactory factory) {
  const Value type(typeId);
  const Value classValue = classId ? Value(*classId) : Value();
  service->Register(type, classValue, PassThroughProperties(), factory);
}

ClassRegistration::ClassRegistration(uint32_t serviceId, uint32_t typeId, ClassFactory factory) {
  RegisterClass(ServiceRegistry::GetFactory(serviceId), typeId, std::nullopt, std::move(factory));
}

ClassRegistration::ClassRegistration(uint32_t serviceId, uint32_t typeId, uint32_t classId, ClassFactory factory) {
  RegisterClass(ServiceRegistry::GetFactory(serviceId), typeId, classId, std::move(factory));
}

InterfacePtr<IObj> CreateObject(IFactory& service, PropertyMap properties, const ConstructionStack& stack) {
  PropertyMap local = std::move(properties);
  CreatedObject created = service.Create(std::move(local), stack);
  if (!created.object) return nullptr;
  if (ISetup* setup = CastTo<ISetup>(created.object.Get())) setup->Finish(std::move(created.remaining), stack);
  return created.object;
}

}  // namespace bh
