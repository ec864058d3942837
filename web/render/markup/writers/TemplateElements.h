#pragma once
// Elements drawn through the site's own templates: headings,
// recommendations, chat rooms and item lists. The template reads the element's text
// and attributes through a value look-up that stands in for the page's.
#include <cstdint>
#include <string>
#include <string_view>

#include "web/render/markup/MarkupRenderer.h"

namespace bh {

// The text of the site template `file` (the site object's "templates"
// map), empty when the site or the template is missing.
std::string SiteTemplateText(const MarkupRenderer& r, std::string_view file);

void StartHeadingElement(const MarkupRendererPtr& self);
void StartRecommendElement(const MarkupRendererPtr& self);
// Opens a chat room: records the element's attributes under the room id in
// the render's chat rooms, and gives the template the room key ("idh"), an
// id new to this rendering ("sidh") and the attributes in packed form,
// base32 ("params").
void StartChatElement(const MarkupRendererPtr& self);
void StartItemsElement(const MarkupRendererPtr& self);

// Whether a feed item's address may reach a template: it starts with one of
// the render's link protocols, as a link written in the text must.
bool IsAllowedItemLink(const MarkupRenderer& r, std::string_view link);
// Whether a feed item's picture may be loaded: an http or https address,
// or a path on this site.
bool IsAllowedItemPicture(std::string_view source);

}  // namespace bh
