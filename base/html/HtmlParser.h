#pragma once
// A forgiving HTML reader that turns a document of any quality into a tree
// of Values. It never rejects input: text between tags is kept exactly as
// written, comments, declarations, processing instructions and CDATA
// sections are dropped, end tags close elements by name as far as they can,
// and whatever is still open at the end is closed.
//
// A node is either a text node (a String) or an element node (a Map) with
// the Int32 key 0 holding the tag name in ASCII lower case, the Int32 key 1
// holding the list of child nodes (present on every element that was
// opened, even when empty) and the attributes under their names as Strings.
#include <cstddef>
#include <string_view>

#include "core/object/Value.h"

namespace bh {

// Elements are not opened deeper than this; a start tag below it becomes an
// element without children and its content joins its parent, so that a
// hostile page cannot build a tree too deep to copy or free.
inline constexpr size_t kMaxHtmlDepth = 512;

// HTML rules: the named and numeric references of HTML5 in attributes,
// script, style, textarea and title as raw text, and the void elements
// area, base, br, col, embed, hr, img, input, link, meta, param, source,
// track and wbr, which never have children.
ValueList ParseHtml(const char* first, const char* last);
inline ValueList ParseHtml(std::string_view text) { return ParseHtml(text.data(), text.data() + text.size()); }

// The same reader with XML rules: only the five XML names and numeric
// references are decoded, and every start tag that is not self-closing opens
// an element.
ValueList ParseTagTree(const char* first, const char* last);
inline ValueList ParseTagTree(std::string_view text) { return ParseTagTree(text.data(), text.data() + text.size()); }

}  // namespace bh
