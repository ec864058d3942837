#pragma once
// The items element: a list of feed items written in the page (blocks of
// "key: value" lines), reported to the page's feed store and drawn through
// the site template "items_<style>.html" or "items.html". Main thread.
#include <string_view>

#include "web/render/markup/MarkupRenderer.h"

namespace bh {

void StartItemsElement(const MarkupRendererPtr& self);

// Whether a feed item's address may reach a template: it starts with one of
// the render's link protocols, as a link written in the text must.
bool IsAllowedItemLink(const MarkupRenderer& r, std::string_view link);
// Whether a feed item's picture may be loaded: an http or https address,
// or a path on this site.
bool IsAllowedItemPicture(std::string_view source);

}  // namespace bh
