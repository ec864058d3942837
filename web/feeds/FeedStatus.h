#pragma once
// The feed status element: the feeds this page subscribes to, each with its
// state, filter lines and whether the visitor may ask for an update, drawn
// through the site template "feedstatus.html".
#include <string>

#include "core/object/IObj.h"
#include "core/object/Value.h"
#include "web/render/markup/MarkupRenderer.h"

namespace bh {

void StartFeedStatusElement(const MarkupRendererPtr& self);

// The records of the feeds below `feedStore` that the page `pagePath`
// subscribes to. `mayUpdate`: the visitor holds the update right;
// `mayEdit`: the visitor may edit the page, and so see the address and
// identifier of a private subscription (its address may carry a key).
ValueList BuildFeedStatusList(IObj* feedStore, const std::vector<std::string>& pagePath, bool mayUpdate,
                              bool mayEdit);

// 32 upper-case hexadecimal digits identifying a feed address.
std::string FeedIdentifier(std::string_view url);

}  // namespace bh
