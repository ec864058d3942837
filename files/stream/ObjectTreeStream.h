#pragma once
// Object trees as sequences of serialised Values (ValueStream.h), the form
// of the settings stores and the window layouts:
//
//   record(object) = header(object), record(child) for each written child,
//                    END
//   header(object) = one or more (key, value) pairs, END; or, when no pair
//                    is written, ABSENT, END
//
// The ABSENT placeholder keeps a header from starting with END: a reader
// takes an END where a record would begin as the end of the siblings.
//
// Three selection Values, passed unchanged down the whole tree, choose what
// is written:
//   - save-property list: a List of keys ([a, b] only a and b; [not, c] all
//     but c; [a, not, c] only a), Empty for every storable property, or any
//     other Value naming a property of the object that holds the list;
//   - child filter: tested on each child before it is written;
//   - save filter: tested on an object before its children are written.
// A filter that is a Map is a property pattern the object must match
// (ObjectQueries.h); any other true Value names a property of the object
// that must be true; a false Value (Empty) always passes.
#include <cstdint>
#include <functional>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/ISetup.h"
#include "core/object/PropertyMap.h"
#include "core/object/Value.h"
#include "files/stream/ValueStream.h"
#include "files/FileIds.h"

namespace bh {

struct IFactory;
struct IProp;


struct TreeSelection {
  Value saveProperties;
  Value childFilter;
  Value saveFilter;
};

// Whether the writers keep the pair (key, value) of the object `props`.
bool SelectSavedProperty(IProp* props, const Value& saveProperties, const Value& key, const Value& value);
// Whether `object` passes `filter` (see above).
bool PassesTreeFilter(IObj* object, const Value& filter);

// header(object): the chosen pairs and END, or ABSENT and END. A null
// object, or one without IProp, gives ABSENT, END.
void WriteObjectHeader(ValueWriter& writer, IObj* object, uint32_t forEachFlags, const Value& saveProperties);
// record(object). Stream exceptions pass to the caller, which abandons the
// partly written stream.
void WriteObjectTree(ValueWriter& writer, IObj* object, uint32_t forEachFlags, const TreeSelection& selection);

// What BuildObjectTree does besides reading records.
struct ObjectTreeBuildOptions {
  // Merged over the top record's properties (a key here replaces the
  // record's).
  PropertyMap topProperties;
  // From an element's "name" to a map merged over that element's
  // properties the same way.
  PropertyMap elementProperties;
  // Given every record's properties after the merges; its result is used.
  std::function<PropertyMap(PropertyMap)> propertyMapHook;
  // Called with every object made or updated, after its children.
  std::function<void(IObj*)> objectHook;
};

// Builds one object from the next record of `reader`. Without a target the
// object is made through `factory` with `stack` (its children with the open
// objects added, outermost first) and finished with its left-over
// properties after its children; with a target, the target's children are
// taken out and destroyed, every property of the record is set on it in key
// order, and it stands for the new object. Answers the object (a reference
// held), or null when the factory made none.
//
// An END where the record's first key would be raises
// IStrm::EndOfSequenceException (no record follows). Stream and factory
// exceptions pass through.
InterfacePtr<IObj> BuildObjectTree(IObj* target, ValueReader& reader, IFactory& factory,
                                   const ConstructionStack& stack, const ObjectTreeBuildOptions& options);

}  // namespace bh
