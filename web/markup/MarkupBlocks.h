#pragma once
// Block and layout tags (quote, indent, alignment, vcenter, noscript, form,
// spacers, foldemptyline) and the inline style span.
#include "web/markup/MarkupPassTags.h"

namespace bh {

void HandleBlockTag(const MarkupRendererPtr& self, MarkupTag& tag);

// Removes one "\n<br/>\n" that ends the output; true when there was one.
bool RemoveTrailingBreak(std::string& output);

}  // namespace bh
