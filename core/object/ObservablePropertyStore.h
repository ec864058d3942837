#pragma once
// ObservablePropertyStore<Base>: answers IObsProp; every property change is
// told to the registered listeners of all properties.
#include "core/collections/PropertyListeners.h"
#include "core/object/IObsProp.h"

namespace bh {

template <class Base>
class ObservablePropertyStore : public IObsProp, public Base {
 public:
  void* Cast(InterfaceId id) override {
    return id == IObsProp::kId ? static_cast<IObsProp*>(this) : Base::Cast(id);
  }
  void AddRef() override {}
  void Release() override {}

  void AddListener(IPropObs* const& listener) override { propertyListeners_.AddListener(listener); }
  void RemoveListener(IPropObs* const& listener) override { propertyListeners_.RemoveListener(listener); }

  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override {
    NotifyPropertyListeners(propertyListeners_, this->Identity(), key, newValue, oldValue);
  }

 protected:
  ObservablePropertyStore() = default;
  ~ObservablePropertyStore() override = default;

 private:
  PropertyListenerList propertyListeners_;
};

}  // namespace bh
