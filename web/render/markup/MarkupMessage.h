#pragma once
// Messages inside a page: a text written by users, rendered in place with
// the tags that the page's "allow_message_" values permit. Inside a message
// only the page value "set_url_new" is visible, and values set are lost.
#include <cstdint>
#include <string_view>

#include "web/render/markup/MarkupRenderer.h"

namespace bh {

// Positions of the six permission flags.
struct MessageTagFlags {
  bool quoteCodebox = false;  // "allow_message_quote_codebox": quote, codebox
  bool img = false;           // "allow_message_img": img
  bool audio = false;         // "allow_message_audio": audio
  bool video = false;         // "allow_message_video": video
  bool url = false;           // "allow_message_url": url
  bool color = false;         // "allow_message_color": color, background
};

// b, i, s, u, code_, code, desc, tags and author always; the others by flag;
// whole names compared without ASCII case.
bool IsMessageTagAllowed(const MessageTagFlags& flags, std::string_view name);

// The message element: asks the six permissions one after the other, then
// the message value `name`, and renders it in place. Hands each step that
// does not answer at once to Await.
void StartMessageChain(const MarkupRendererPtr& self, std::string name);

}  // namespace bh
