#include "app/log/PortMappingLog.h"

#include <cassert>
#include <utility>

#include "core/app/Application.h"
#include "core/registry/ClassRegistration.h"
#include "services/portmap/PortMapper.h"

namespace bh {

PropertyMap PortMappingLog::Setup(PropertyMap properties, const ConstructionStack& stack) {
  PropertyMap remaining = SetupFromProperties(properties, stack);
  core_.SetUp();
  return remaining;
}

void PortMappingLog::Finish(PropertyMap remaining, const ConstructionStack& stack) {
  ObjectImpl::Finish(std::move(remaining), stack);
  if (unsubscribe_) return;
  // The subscription holds a plain pointer: Destroy ends it before the log
  // can go.
  unsubscribe_ = AddPortMappingListener([this](uint32_t level, PortMapText text) { Log(level, std::move(text)); });
}

void PortMappingLog::Destroy(PropertyMap properties) {
  if (unsubscribe_) std::exchange(unsubscribe_, nullptr)();
  core_.TearDown();
  ObjectImpl::Destroy(std::move(properties));
}

void PortMappingLog::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  core_.OnPropertyChanged(key);
}

InterfacePtr<IObj> CreatePortMappingLog(IObj* owner) {
  assert(GetApplication().IsMainThread());
  PropertyMap properties;
  properties.Set(Value(HashName("name")), Value(kPortMappingLogName));
  ConstructionStack stack;
  if (owner) stack.push_back(InterfacePtr<IObj>(owner));
  CreatedObject created = MakeObject<PortMappingLog>(std::move(properties), stack);
  if (ISetup* setup = CastTo<ISetup>(created.object.Get())) setup->Finish(std::move(created.remaining), stack);
  return created.object;
}

}  // namespace bh
