#pragma once
// Observing a child list: IObsCont registers IContObs listeners, which are
// told of every change after it is made. Registrations hold no references; a
// listener removes itself before it goes. Arguments are valid only during the
// call.
#include <cstdint>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/IChildList.h"
#include "core/object/IObj.h"

namespace bh {

struct IContObs : IObj {
  static constexpr InterfaceId kId = 0x0aeb0306u;
  // The appended child as IObj (null for a null child).
  virtual void OnPushBack(IObj* child) = 0;
  virtual void OnMoveRange(uint32_t first, uint32_t count, uint32_t dest) = 0;
  virtual void OnReorder(const IndexList& order, uint32_t start) = 0;
  // The first removed position and the removed children.
  virtual void OnRemoveRange(uint32_t first, const ObjectList& removed) = 0;
  virtual void OnTakeAll(const ObjectList& taken) = 0;

 protected:
  ~IContObs() = default;
};
static_assert(IContObs::kId == HashName("IContObs"));

struct IObsCont : IObj {
  static constexpr InterfaceId kId = 0x8892f186u;
  virtual void AddListener(IContObs* const& listener) = 0;
  virtual void RemoveListener(IContObs* const& listener) = 0;

 protected:
  ~IObsCont() = default;
};
static_assert(IObsCont::kId == HashName("IObsCont"));

}  // namespace bh
