#pragma once
// KeyObservablePropertyStore<Base>: answers IKeyObs; a property change is told
// first to the listeners of its key, then to the listeners of every property.
#include "core/collections/PropertyListeners.h"
#include "core/object/IObsProp.h"

namespace bh {

template <class Base>
class KeyObservablePropertyStore : public IKeyObs, public Base {
 public:
  void* Cast(InterfaceId id) override {
    return id == IKeyObs::kId ? static_cast<IKeyObs*>(this) : Base::Cast(id);
  }
  void AddRef() override {}
  void Release() override {}

  void AddKeyListener(const Value& key, IPropObs* const& listener) override { keyListeners_.Add(key, listener); }
  void RemoveKeyListener(const Value& key, IPropObs* const& listener) override {
    keyListeners_.Remove(key, listener);
  }

  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override {
    keyListeners_.Notify(this->Identity(), key, newValue, oldValue);
    Base::OnChanged(key, newValue, oldValue);
  }

 protected:
  KeyObservablePropertyStore() = default;
  ~KeyObservablePropertyStore() override = default;

 private:
  KeyListenerMap keyListeners_;
};

}  // namespace bh
