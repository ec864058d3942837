#pragma once
// The layout tags: columns side by side, styled boxes and plain spans. Each
// writes its opening HTML and leaves a closer on the block stack.
#include "web/render/markup/MarkupRenderer.h"
#include "web/render/markup/MarkupSeams.h"

namespace bh {

void WriteColumn(const MarkupRendererPtr& self, MarkupTagHandOff handOff);
// Starts the box's chain: its id arrives rendered; class, minwidth,
// minheight, color and textcolor are rendered one after the other.
void StartBoxChain(const MarkupRendererPtr& self, MarkupTagHandOff handOff);
void OpenSpanElement(const MarkupRendererPtr& self, MarkupTagHandOff handOff);

}  // namespace bh
