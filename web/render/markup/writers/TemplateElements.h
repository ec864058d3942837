#pragma once
// Elements drawn through the site's own templates: headings and
// recommendations, and what every such element shares (feature folders draw
// theirs, chat rooms and feed items among them, with the same pieces). The
// template reads the element's text and attributes through a value look-up
// that stands in for the page's.
#include <functional>
#include <string>
#include <string_view>

#include "web/render/markup/MarkupRenderer.h"

namespace bh {

// The text of the site template `file` (the site object's "templates"
// map), empty when the site or the template is missing.
std::string SiteTemplateText(const MarkupRenderer& r, std::string_view file);

// A value look-up that stands in for the page's while a template renders.
using TemplateLookup = std::function<PendingHandle(std::string_view, TemplateValueCompletion)>;

// Answers a template name from the element's attributes only where the page
// has no value of that name: values the server provides (the visitor's
// name, keys, addresses) cannot be replaced by an attribute written in the
// text. `colonNamesToo`: whether names holding ':' may come from the
// attributes too.
PendingHandle AskPageThenAttribute(const MarkupRendererPtr& self, std::string_view name, bool colonNamesToo,
                                   TemplateValueCompletion done);
// Renders `text` with the renderer's callbacks, `lookup` standing in for
// the page's values; the element stays in place until the completion.
void RenderThroughTemplate(const MarkupRendererPtr& self, std::string text, TemplateLookup lookup);
// The element's attribute `key` as text.
std::string AttributeText(const MarkupRenderer& r, std::string_view key);
// The element's "style" attribute made a safe file name part; empty without one.
std::string SafeStyle(const MarkupRenderer& r);

void StartHeadingElement(const MarkupRendererPtr& self);
void StartRecommendElement(const MarkupRendererPtr& self);

}  // namespace bh
