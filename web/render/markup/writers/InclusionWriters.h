#pragma once
// Elements that put something made elsewhere into the page: a stored output
// value, another page (mirror), the pages found by a query, and a nested
// render whose value names carry a prefix (source).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "web/render/markup/MarkupRenderer.h"

namespace bh {

// Source elements nest at most this deep: a value look-up inside n of them
// may ask the page 2^n times (prefixed name, then plain name, per level).
constexpr uint32_t kMaxSourceDepth = 8;

// The path of the page that a mirror element names, written on the page
// `pagePath` (decoded segments); `home` is the visitor's home link, asked
// only for "~/" paths. Empty when no page can be meant.
std::string ResolveMirrorPath(std::string path, const std::vector<std::string>& pagePath,
                              const std::function<std::string()>& home);

// Produced HTML that ends a block: nothing above 0x20, or "</div>" before
// trailing bytes below 0x21.
bool EndsMarkupBlock(std::string_view html);

// The completion of an element drawn through a site template (item lists,
// headings, recommendations, chat rooms): appends the rendered template,
// drops the element, marks a line start after a block, and resumes.
void FinishTemplateBlock(const MarkupRendererPtr& self, std::string html);

void StartOutputElement(const MarkupRendererPtr& self);
void StartMirrorElement(const MarkupRendererPtr& self);
void StartQueryElement(const MarkupRendererPtr& self);
void StartSourceElement(const MarkupRendererPtr& self);

}  // namespace bh
