#pragma once
// Picks one element out of a tree made by ParseHtml by following a path of
// selectors from the top level down, one selector per level of nesting, like
// a chain of child selectors with attribute conditions.
#include <vector>

#include "core/object/PropertyMap.h"
#include "core/object/Value.h"

namespace bh {

// A selector maps keys to wanted values: the Int32 key 0 selects by tag name
// (stored in lower case, so wanted names must be lower case), String keys by
// attribute. A wanted String that begins with a blank is a word condition:
// the attribute, split at every blank, must hold the rest as one piece.
// Other wanted values must equal the node's value (a missing key reads as
// Empty). An empty selector matches every node, text nodes included.
//
// At each level the first matching node is taken and the search goes on
// only among its children, so later siblings are never tried. Returns the
// element's map, or a shared empty map when nothing matches or the path is
// empty; the reference lives as long as the tree.
const PropertyMap& FindHtmlElement(const ValueList& nodes, const std::vector<PropertyMap>& path);

}  // namespace bh
