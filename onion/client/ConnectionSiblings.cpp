#include "onion/client/ConnectionSiblings.h"

#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/IOwned.h"
#include "core/object/IProp.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/ServiceSlots.h"
#include "onion/directory/DirectoryKeys.h"

namespace bh {

IObj* OnionServiceChild(uint32_t type) {
  IChildList* children = CastTo<IChildList>(GetOnionService().Get());
  if (children == nullptr) return nullptr;
  return FindChildByValue(children, Value(type), Value(dirkey::kType));
}

std::vector<InterfacePtr<IObj>> MatchingSiblings(IObj* self, const std::function<bool(IProp& sibling)>& match) {
  std::vector<InterfacePtr<IObj>> found;
  IOwned* owned = CastTo<IOwned>(self);
  auto* siblings = owned != nullptr ? CastTo<IChildList>(owned->GetOwner().Get()) : nullptr;
  for (int32_t i = 0; siblings != nullptr && i < siblings->Count(); ++i) {
    IObj* sibling = siblings->GetChild(static_cast<uint32_t>(i));
    IProp* properties = CastTo<IProp>(sibling);
    if (sibling != CastTo<IObj>(self) && properties != nullptr && match(*properties)) found.emplace_back(sibling);
  }
  return found;
}

void FailConnections(const std::vector<InterfacePtr<IObj>>& connections, NetErrorCode code) {
  for (const InterfacePtr<IObj>& connection : connections)
    if (IMsg* messages = CastTo<IMsg>(connection.Get()))
      messages->Handle(Value(kFailConnectionMessage), Value(int32_t(code)));
}

std::string StoppedConnectionText(const Value& error) {
  const uint64_t code = error.IsInteger() ? error.ToUInt64Or(0) : 0;
  return code != 0 ? NetErrorText(static_cast<NetErrorCode>(code)) : std::string("Stopped");
}

}  // namespace bh
