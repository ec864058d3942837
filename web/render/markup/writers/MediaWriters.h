#pragma once
// The media blocks: pictures, video and audio players in a positioned,
// optionally framed box sized by a named style, and the plain link that
// stands for a media element where the place refuses it.
#include <string>
#include <string_view>

#include "web/render/markup/MarkupElementChains.h"
#include "web/render/markup/MarkupRenderer.h"

namespace bh {

// The named media styles and the attributes each supplies (pos, width,
// height, frame); empty for an unknown name. Names match byte for byte.
const PropertyMap& MediaStylePreset(std::string_view name);

// Every entry of `overlay` assigned over `base`.
PropertyMap OverlayPropertyMap(PropertyMap base, const PropertyMap& overlay);

// Where a media source written on the page `r.page_path` points: an http or
// https address as written, any other scheme "/", "~/" below the visitor's
// home, "./" below the page, "/" paths as written, and bare names in the
// files folder (of the user whose home holds the page). Never another host
// by "//".
std::string ResolveMediaSource(MarkupRenderer& r, std::string_view source);

void WriteImageBlock(const MarkupRendererPtr& self, MarkupElementRecord record);
void WriteVideoAudioBlock(const MarkupRendererPtr& self, MarkupElementRecord record);
// The graph element: the chart of the named time series in a media box.
void WriteGraphBlock(const MarkupRendererPtr& self, MarkupElementRecord record);
void WriteMediaLink(const MarkupRendererPtr& self, std::string source, Value urlNew);

}  // namespace bh
