#include "net/upc/UpcConnectionRegistry.h"

#include <list>

#include "core/app/Application.h"
#include "core/app/HookKeys.h"
#include "core/app/PostedTask.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/object/ISetup.h"
#include "core/object/PropertyMap.h"
#include "core/registry/GenericObjects.h"
#include "net/NetworkLoop.h"
#include "net/upc/UpcSettings.h"
#include "net/upc/UpcSocket.h"
#include "net/NetIds.h"

namespace bh {
namespace {

using ids::kUpcOrphaned;

class UpcReaperTask final : public PostedTask {
 public:
  void Run() override;
};

struct UpcRegistryState {
  InterfacePtr<IChildList> registry;
  UpcReaperTask reaper;
};

UpcRegistryState& UpcRegistry() {
  static UpcRegistryState state;
  return state;
}

// A property value read as a flag: non-zero integers, pointers and
// non-empty values count as set.
bool UpcFlagSet(const Value& v) {
  if (v.IsInteger()) return v.ToInt64Or(1) != 0;
  if (v.Type() == ValueType::Pointer) return v.AsPointer() != nullptr;
  return !v.IsEmpty() && !v.IsAbsent() && v.IsTrue();
}

void UpcReaperTask::Run() {
  ReapUpcConnectionRegistry();
  if (UpcRegistry().registry) Post();
}

}  // namespace

bool UpcConnectionRegistryExists() { return UpcRegistry().registry != nullptr; }

IObj* GetUpcConnectionRegistry() {
  UpcRegistryState& state = UpcRegistry();
  if (!state.registry) {
    InterfacePtr<IObj> made = ContainerObject::Create(PropertyMap(), ConstructionStack());
    state.registry = InterfacePtr<IChildList>(made);
    if (!state.registry) return nullptr;
    for (UpcSocket* socket : UpcOpenConnections()) {
      state.registry->PushBack(InterfacePtr<IObj>(static_cast<IStrmSocket*>(socket)));
    }
    state.reaper.SetOwner(&GetNetworkApplication().GetSlowTickList());
    state.reaper.Post();
  }
  return CastTo<IObj>(state.registry.Get());
}

void AddToUpcConnectionRegistry(UpcSocket& socket) {
  if (IChildList* registry = UpcRegistry().registry.Get()) {
    registry->PushBack(InterfacePtr<IObj>(static_cast<IStrmSocket*>(&socket)));
  }
}

void ReapUpcConnectionRegistry() {
  IChildList* registry = UpcRegistry().registry.Get();
  if (!registry) return;
  // Bounded by the children: each turn removes one or moves on.
  for (int32_t i = 0; i < registry->Count();) {
    IProp* props = CastTo<IProp>(registry->GetChild(uint32_t(i)));
    if (props && UpcFlagSet(props->Get(Value(kUpcOrphaned)))) {
      (void)registry->RemoveRange(uint32_t(i), 1);
    } else {
      ++i;
    }
  }
}

void DestroyUpcConnectionRegistry() {
  UpcRegistryState& state = UpcRegistry();
  if (state.reaper.IsQueued()) state.reaper.GetOwner()->Cancel(&state.reaper);
  InterfacePtr<IChildList> registry = std::move(state.registry);
  if (ISetup* setup = CastTo<ISetup>(registry.Get())) setup->Destroy(PropertyMap());
}

void InstallUpcTransportHooks(Application& app) {
  app.AddStartupHook(hook_keys::kDeclareNetworkSettings, [] { DeclareUpcSettings(); });
  app.AddQuitHook(hook_keys::kDestroyUpcConnectionRegistry, [] { DestroyUpcConnectionRegistry(); });
}

}  // namespace bh
