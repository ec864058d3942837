#pragma once
// The page's description, author and tags written in its markup, and the
// limiter of short attribute texts.
#include <string>
#include <string_view>

#include "web/render/markup/MarkupElementChains.h"
#include "web/render/markup/MarkupRenderer.h"

namespace bh {

// Control characters cleaned (a line break becomes '_', a tab four blanks)
// and cut to 320 bytes.
std::string LimitMarkupText(std::string_view text);

// The desc and author elements: render their text, then write.
void StartDescElement(const MarkupRendererPtr& self);
void StartAuthorElement(const MarkupRendererPtr& self);
// The tags element, once its base path and text are rendered.
void WriteTagsElement(const MarkupRendererPtr& self, MarkupElementRecord record);

}  // namespace bh
