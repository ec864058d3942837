#pragma once
// The anchors of the markup: links found in plain text, the url element
// (its target is its text) and the url tag (its target is its value; the
// text that follows becomes the link text).
#include <string>

#include "web/render/markup/MarkupElementChains.h"
#include "web/render/markup/MarkupRenderer.h"
#include "web/render/markup/MarkupSeams.h"

namespace bh {

void WriteAutoLink(const MarkupRendererPtr& self, std::string address, Value urlNew);
void WriteUrlElementLink(const MarkupRendererPtr& self, MarkupElementRecord record);
void OpenUrlTagLink(const MarkupRendererPtr& self, MarkupTagHandOff handOff);

}  // namespace bh
