#include "core/registry/RootObject.h"

#include "core/app/Application.h"
#include "core/object/ISetup.h"
#include "core/registry/GenericObjects.h"

namespace bh {
namespace {

// A root still held at process exit is released then.
InterfacePtr<IObj>& RootHolder() {
  static InterfacePtr<IObj> root;
  return root;
}

// The tree comes down late in the shutdown, after the hooks of the modules
// whose objects hang in it.
[[maybe_unused]] const bool kRegistered = [] {
  AddShutdownHook(kRootTearDownHookKey, TearDownRootObject);
  return true;
}();

}  // namespace

ObjRef<IObj> GetRootObject() {
  InterfacePtr<IObj>& root = RootHolder();
  if (!root || !IdentityOf(root.Get())) {
    InterfacePtr<IObj> made = ContainerObject::Create(PropertyMap(), ConstructionStack());
    root.Swap(made);  // the former root, if any, goes with `made`
  }
  return ObjRef<IObj>(IdentityOf(root.Get()));
}

void TearDownRootObject() {
  if (ISetup* setup = CastTo<ISetup>(GetRootObject().Get())) setup->Destroy(PropertyMap());
  InterfacePtr<IObj> former;
  former.Swap(RootHolder());
}

}  // namespace bh
