#pragma once
// Finding children by a property value, and testing objects against property
// patterns.
//
// A pattern is a PropertyMap from property key to expected value (a Value
// that is not a Map counts as the empty pattern):
//   - an expected List holds alternatives, then the `not` marker, then
//     exclusions: [a, b] is a or b, [not, x] anything but x, [a, b, not, x]
//     a or b but not x, [not] anything, [] nothing;
//   - the `not` marker as a key holds a nested pattern the object must not
//     match;
//   - a property the object lacks reads as Empty.
// The marker is the UInt32 HashName("not"), in any integer kind.
#include "core/object/IChildList.h"
#include "core/object/PropertyMap.h"
#include "core/object/Value.h"
#include "core/ids/CoreIds.h"

namespace bh {

static_assert(kNotMarker == HashName("not"));

// The first child of `container` whose property `key` equals `value`, as IObj
// without a reference, or null. A container answering IChildIndex that
// indexes the key answers from its index.
IObj* FindChildByValue(IChildList* container, const Value& value, const Value& key);

// A single value: FindChildByValue. A List is a path: each element finds the
// child of the current container, which then becomes the container (written
// back to `container` after every step). An empty path answers the
// container's own IObj.
IObj* FindChildByPath(IChildList*& container, const Value& valueOrPath, const Value& key);

// Whether `object` matches `pattern`. An empty pattern answers
// `defaultResult` without looking at the object; otherwise a null object, or
// one without IProp, answers false. `overrides` take the place of the
// object's own values, also inside nested `not` patterns.
bool ObjectMatchesProperties(IObj* object, const Value& pattern, bool defaultResult, const PropertyMap& overrides);
bool ObjectMatchesProperties(IObj* object, const PropertyMap& pattern, bool defaultResult,
                             const PropertyMap& overrides);

// Whether some entry of `pattern`, or of a nested `not` pattern at any depth,
// has the key `key`.
bool PropertyMapHasKeyDeep(const PropertyMap& pattern, const Value& key);

}  // namespace bh
