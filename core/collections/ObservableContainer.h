#pragma once
// ObservableContainer: the child list made observable. Every change is made
// first and then announced to the registered IContObs listeners over a
// snapshot of the listener set, so no listener sees the list as it was, and
// listeners may change the same list from inside their call (the inner
// change's announcement ends before the outer one goes on). A call refused
// for positions outside the list changes nothing and announces nothing.
#include "core/collections/ListenerList.h"
#include "core/object/ChildContainer.h"
#include "core/object/IObsCont.h"

namespace bh {

class ObservableContainer : public IObsCont, public ChildContainer {
 public:
  void* Cast(InterfaceId id) override;
  void AddRef() override {}
  void Release() override {}

  void AddListener(IContObs* const& listener) override { childListeners_.AddListener(listener); }
  void RemoveListener(IContObs* const& listener) override { childListeners_.RemoveListener(listener); }

  void PushBack(InterfacePtr<IObj> child) override;
  void MoveRange(uint32_t first, uint32_t count, uint32_t dest) override;
  void Reorder(const IndexList& order, uint32_t start) override;
  ObjectList RemoveRange(uint32_t first, uint32_t count) override;
  ObjectList TakeAll() override;

 protected:
  ObservableContainer() = default;
  ~ObservableContainer() override;

 private:
  // Walks the listeners, holding a reference on this object so that a
  // listener cannot free it in the middle of the walk.
  template <class F>
  void Announce(F&& call);

  ListenerList<IContObs> childListeners_;
};

}  // namespace bh
