#pragma once
// Block and layout tags (quote, indent, alignment, vcenter, noscript, form,
// spacers, foldemptyline) and the inline style span.
#include "web/render/markup/MarkupPassTags.h"

namespace bh {

void HandleBlockTag(const MarkupRendererPtr& self, MarkupTag& tag);

// Makes the block that starts at `cursor` a list block of `itemCount` items:
// its closing tag renders the content again for each further item, calling
// `selectItem` with the item's index first (the caller has set up item 0).
// After the last item the page's own getter `savedGetValue` is put back.
using MarkupValueGetter = decltype(CallbackSet::GetValue);
void PushListBlock(MarkupRenderer& r, size_t itemCount, MarkupValueGetter savedGetValue,
                   std::function<void(MarkupRenderer&, size_t)> selectItem);

// The closers that the span, box and column writers push when they open
// their blocks.
void PushSpanBlock(MarkupRenderer& r);
enum class BoxLineFeeds : uint8_t { Around, None };
void PushBoxBlock(MarkupRenderer& r, BoxLineFeeds lineFeeds);
void PushColumnBlock(MarkupRenderer& r);

// Removes one "\n<br/>\n" that ends the output; true when there was one.
bool RemoveTrailingBreak(std::string& output);

}  // namespace bh
