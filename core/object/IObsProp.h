#pragma once
// Observing properties: IPropObs is the listener; IObsProp registers
// listeners of every property of an object, IKeyObs listeners of one key.
// Registrations hold no references; a listener removes itself before it goes.
// On a change the key's listeners are told first, then the listeners of every
// property, each group in ascending order of the listeners' addresses.
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IObj.h"
#include "core/object/Value.h"

namespace bh {

struct IPropObs : IObj {
  static constexpr InterfaceId kId = 0xfaaf79b3u;
  // `source` is the changed object's IObj face, without a reference. All
  // arguments are valid only during the call.
  virtual void OnPropertyChanged(const ObjRef<IObj>& source, const Value& key, const Value& newValue,
                                 const Value& oldValue) = 0;

 protected:
  ~IPropObs() = default;
};
static_assert(IPropObs::kId == HashName("IPropObs"));

struct IObsProp : IObj {
  static constexpr InterfaceId kId = 0x889a1f53u;
  virtual void AddListener(IPropObs* const& listener) = 0;
  virtual void RemoveListener(IPropObs* const& listener) = 0;

 protected:
  ~IObsProp() = default;
};
static_assert(IObsProp::kId == HashName("IObsProp"));

struct IKeyObs : IObj {
  static constexpr InterfaceId kId = 0x5cd682b9u;  // a fixed constant, not a hash
  virtual void AddKeyListener(const Value& key, IPropObs* const& listener) = 0;
  virtual void RemoveKeyListener(const Value& key, IPropObs* const& listener) = 0;

 protected:
  ~IKeyObs() = default;
};

}  // namespace bh
