#include "core/collections/ObservableContainer.h"

namespace bh {

ObservableContainer::~ObservableContainer() = default;

void* ObservableContainer::Cast(InterfaceId id) {
  if (id == IObsCont::kId) return static_cast<IObsCont*>(this);
  return ChildContainer::Cast(id);
}

template <class F>
void ObservableContainer::Announce(F&& call) {
  if (childListeners_.Empty()) return;
  InterfacePtr<IObj> hold(Identity());
  childListeners_.NotifyAll(call);
}

void ObservableContainer::PushBack(InterfacePtr<IObj> child) {
  // A second reference for the announcement: a listener that removes the new
  // child again does not free it before PushBack returns.
  InterfacePtr<IObj> announced = child;
  ChildContainer::PushBack(std::move(child));
  Announce([&](IContObs* listener) { listener->OnPushBack(CastTo<IObj>(announced.Get())); });
}

void ObservableContainer::MoveRange(uint32_t first, uint32_t count, uint32_t dest) {
  if (!MoveChildren(first, count, dest)) return;
  Announce([&](IContObs* listener) { listener->OnMoveRange(first, count, dest); });
}

void ObservableContainer::Reorder(const IndexList& order, uint32_t start) {
  if (!ReorderChildren(order, start)) return;
  Announce([&](IContObs* listener) { listener->OnReorder(order, start); });
}

ObjectList ObservableContainer::RemoveRange(uint32_t first, uint32_t count) {
  ObjectList removed;
  if (!RemoveChildren(first, count, removed)) return removed;
  Announce([&](IContObs* listener) { listener->OnRemoveRange(first, removed); });
  return removed;
}

ObjectList ObservableContainer::TakeAll() {
  ObjectList taken = ChildContainer::TakeAll();
  Announce([&](IContObs* listener) { listener->OnTakeAll(taken); });
  return taken;
}

}  // namespace bh
