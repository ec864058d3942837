#include "core/collections/PropertyListeners.h"

#include "core/lifetime/InterfacePtr.h"

namespace bh {

void NotifyPropertyListeners(PropertyListenerList& listeners, IObj* source, const Value& key, const Value& newValue,
                             const Value& oldValue) {
  if (listeners.Empty()) return;
  InterfacePtr<IObj> hold(source);
  listeners.NotifyAll([&](IPropObs* listener) {
    const ObjRef<IObj> from(CastTo<IObj>(source));
    listener->OnPropertyChanged(from, key, newValue, oldValue);
  });
}

void KeyListenerMap::Add(const Value& key, IPropObs* listener) {
  entries_.try_emplace(key).first->second.AddListener(listener);
}

void KeyListenerMap::Remove(const Value& key, IPropObs* listener) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  it->second.RemoveListener(listener);
  if (it->second.Empty() && it->second.ActiveWalks() == 0) entries_.erase(it);
}

void KeyListenerMap::Notify(IObj* source, const Value& key, const Value& newValue, const Value& oldValue) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  // The entry cannot go while its walk runs (Remove keeps it); erase it after
  // the walk when nobody is left, also when a listener throws.
  struct EraseIfUnused {
    std::map<Value, PropertyListenerList, ValueLess>& entries;
    std::map<Value, PropertyListenerList, ValueLess>::iterator it;
    ~EraseIfUnused() {
      if (it->second.Empty() && it->second.ActiveWalks() == 0) entries.erase(it);
    }
  } cleanup{entries_, it};
  NotifyPropertyListeners(it->second, source, key, newValue, oldValue);
}

}  // namespace bh
