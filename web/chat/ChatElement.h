#pragma once
// The chat element: a chat room inside a page, drawn through the site
// template "chat.html". Main thread.
#include "web/render/markup/MarkupRenderer.h"

namespace bh {

// Opens a chat room: records the element's attributes under the room id in
// the render's chat rooms, and gives the template the room key ("idh"), an
// id new to this rendering ("sidh") and the attributes in packed form,
// base32 ("params").
void StartChatElement(const MarkupRendererPtr& self);

}  // namespace bh
