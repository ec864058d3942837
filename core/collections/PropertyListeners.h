#pragma once
// The listener sets behind IObsProp (every property) and IKeyObs (one key),
// and their notification walks. A walk holds a reference on the notifying
// object, so a listener that lets go of it cannot free it mid-walk.
#include <map>

#include "core/collections/ListenerList.h"
#include "core/object/IObsProp.h"
#include "core/object/PropertyMap.h"

namespace bh {

using PropertyListenerList = ListenerList<IPropObs>;

// Calls OnPropertyChanged of every listener, with `source` (cast to IObj afresh
// before each call) as the changed object.
void NotifyPropertyListeners(PropertyListenerList& listeners, IObj* source, const Value& key, const Value& newValue,
                             const Value& oldValue);

// Listener sets by property key. A key's entry exists only while it has
// listeners or a notification for it is walking; the entry of a key is looked
// up once when its notification starts, so a listener added for a key that had
// no entry then waits for the next change.
class KeyListenerMap {
 public:
  void Add(const Value& key, IPropObs* listener);
  void Remove(const Value& key, IPropObs* listener);
  void Notify(IObj* source, const Value& key, const Value& newValue, const Value& oldValue);

  bool HasEntry(const Value& key) const { return entries_.find(key) != entries_.end(); }
  size_t EntryCount() const noexcept { return entries_.size(); }

 private:
  std::map<Value, PropertyListenerList, ValueLess> entries_;
};

}  // namespace bh
