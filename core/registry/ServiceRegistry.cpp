#include "core/registry/ServiceRegistry.h"

#include <map>

#include "core/lifetime/RefCounted.h"
#include "core/registry/ServiceFactory.h"

namespace bh {

IFactory* ServiceRegistry::GetFactory(uint32_t serviceId) {
  // Built on first use, possibly from another module's static initialiser,
  // and never destroyed: factories live until the process ends, and a static
  // destructor may still ask for one at exit.
  static auto* const table = new std::map<uint32_t, InterfacePtr<IFactory>>();
  InterfacePtr<IFactory>& slot = (*table)[serviceId];
  if (!slot) {
    auto* factory = new Uncounted<ServiceFactory>();
    slot = static_cast<IFactory*>(factory);
    ISetup* setup = CastTo<ISetup>(slot.Get());
    setup->Setup(PropertyMap(), ConstructionStack());
    setup->Finish(PropertyMap(), ConstructionStack());
  }
  return slot.Get();
}

}  // namespace bh
