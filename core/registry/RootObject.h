#pragma once
// The root of the object tree: one ContainerObject made on first use.
#include <cstdint>

#include "core/app/HookKeys.h"

#include "core/lifetime/InterfacePtr.h"

namespace bh {

// The root, without a reference; made (with no properties, outside any tree)
// when there is none or the one held no longer answers IObj.
ObjRef<IObj> GetRootObject();

// The root's take-down at shutdown: ISetup::Destroy on the root (making one if
// there is none), which takes the whole tree down from the last child to the
// first; then the root reference is cleared and the former root released.
// The application runs it as its shutdown hook under this key.
void TearDownRootObject();
inline constexpr uint32_t kRootTearDownHookKey = hook_keys::kTearDownRootObject;

}  // namespace bh
