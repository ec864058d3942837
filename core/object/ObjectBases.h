#pragma once
// The two chains of shared levels that most classes outside the GUI toolkit
// are built on, each ending in the IObj root:
//
//   PropertyObjectBase:  IKeyObs, IObsProp, IProp, IOwned, IMsg, ISetup, IObj
//   ContainerObjectBase: IKeyObs, IObsProp, IProp, IObsCont, IChildList,
//                        IOwned, IMsg, ISetup, IObj
//
// Destruction goes level by level from the top: the key listeners, the
// property listeners, the property map, (the child-list listeners, the
// children first to last,) and last the owner link. Listeners are never
// called or released by it.
//
// A class declares itself on one of them, adding interfaces of its own with
// ObjectImpl (core/object/ObjectImpl.h):
//
//   class Thing : public ObjectImpl<PropertyObjectBase, IThing> { ... };
//
// and is made only as RefCounted<Thing> (counted, through its class factory)
// or Uncounted<Thing> (a static or a member).
#include "core/collections/ObservableContainer.h"
#include "core/object/KeyObservablePropertyStore.h"
#include "core/object/ObservablePropertyStore.h"
#include "core/object/OwnedObject.h"
#include "core/object/PropertyStore.h"

namespace bh {

using PropertyObjectBase = KeyObservablePropertyStore<ObservablePropertyStore<PropertyStore<OwnedObject>>>;
using ContainerObjectBase = KeyObservablePropertyStore<ObservablePropertyStore<PropertyStore<ObservableContainer>>>;

}  // namespace bh
