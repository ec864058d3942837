#include "onion/directory/RelayList.h"

#include "core/object/IProp.h"
#include "core/registry/ClassRegistration.h"
#include "onion/directory/DirectoryKeys.h"

namespace bh {

namespace {
const ClassRegistration kRelayListRegistration(service::kTor, dirkey::kEntries, MakeObject<RelayList>);
}  // namespace

RelayList::RelayList()
    : indexes_({dirkey::kNextAttemptTime, dirkey::kMdHash, dirkey::kLocation4, dirkey::kLocation6,
                dirkey::kIdHash}) {}

// The children go before the indexes do; their removers are not needed then.
RelayList::~RelayList() = default;

void RelayList::PushBack(InterfacePtr<IObj> child) {
  if (IProp* properties = CastTo<IProp>(child.Get())) {
    ValueFunction drop([remover = indexes_.Insert(child.Get())](Value) {
      remover();
      return Value();
    });
    properties->Set(Value(dirkey::kIndexRemover), Value(std::move(drop)));
  }
  ObjectImpl::PushBack(std::move(child));
}

void RelayList::Unindex(const InterfacePtr<IObj>& child) {
  IProp* properties = CastTo<IProp>(child.Get());
  if (properties == nullptr) return;
  const Value remover = properties->Set(Value(dirkey::kIndexRemover), Value());
  if (const ValueFunction& remove = remover.GetFunction()) remove(Value());
}

ObjectList RelayList::RemoveRange(uint32_t first, uint32_t count) {
  ObjectList removed = ObjectImpl::RemoveRange(first, count);
  for (const auto& child : removed) Unindex(child);
  return removed;
}

ObjectList RelayList::TakeAll() {
  ObjectList removed = ObjectImpl::TakeAll();
  for (const auto& child : removed) Unindex(child);
  return removed;
}

Value RelayList::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case dirkey::kDName: return Value("Routers");
    case dirkey::kSName: return Value(int32_t{3});
    case dirkey::kSavedKeys: return Value(UInt32List{dirkey::kType});
    default: return ObjectImpl::Get(key);
  }
}

}  // namespace bh
