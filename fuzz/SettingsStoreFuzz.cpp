// The settings store loader over arbitrary bytes: salt, scrambling, checked
// blocks, gzip and the object records. Every input ends in a load or one of
// the named failures.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/settings/SettingsStoreFile.h"
#include "core/object/ObjectTree.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/ServiceRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bh;
  // The objects built go under an owner of their own, taken down after.
  InterfacePtr<IObj> owner = ContainerObject::Create(PropertyMap(), {});
  StoreLoadRequest request;
  request.name = "settings";
  request.factory = ServiceRegistry::GetFactory(service::kRoot);
  request.owner = owner.Get();
  (void)ReadStoreBytes(std::string_view(reinterpret_cast<const char*>(data), size), request);
  DestroyObject(owner.Get());
  return 0;
}
