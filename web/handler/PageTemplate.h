#pragma once
// The common end of every page handler: the request variables are merged
// over the handler's variables, the site's template of the given name is
// rendered with them, and the result goes out as the reply. Main thread.
//
// The session context is the handler's per-request object; its owner's
// owner is the site, whose properties "templates" (name to text),
// "layout_settings" and "custom_css" the page reads. The request is the
// handler's IHttpResponse.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/IProp.h"
#include "core/object/PropertyMap.h"
#include "web/render/templates/CallbackSet.h"

namespace bh {

using TemplateVars = PropertyMap;

// What the request variables are made from.
struct PageRequestRecord {
  std::string target;     // path and query as received
  std::string host;       // the Host text, port included
  std::string userAgent;  // the "user-agent" header
};

// Builds the request variables (this_path, this_link, ..., session) for a
// request and delivers them; never inside the call.
[[nodiscard]] CancelCallable AddRequestVariables(InterfacePtr<IProp> session, const PageRequestRecord& request,
                                                 bool secure, std::function<void(TemplateVars)> completion);

// Renders the site's template `name` and sends it with `status` (403 when
// the variables end with a true "content_denied", else an error status
// 400-599 that the variable "reply_status" holds); then calls `completion`.
// The cancel, called before the reply went out, sends nothing and never
// calls `completion`.
[[nodiscard]] CancelCallable RenderTemplate(TemplateVars vars, std::string_view name, uint32_t status,
                                            InterfacePtr<IProp> session, InterfacePtr<IObj> request,
                                            std::function<void()> completion);

// A copy of `callbacks` for rendering text that visitors wrote: their text
// cannot read the viewer's session values (which it could otherwise put
// into a link or an image address and so send elsewhere).
CallbackSet WithoutSessionValues(CallbackSet callbacks);

// For HTML made from visitor text that a template processor will see:
// turns "{" into its character reference, so that the text stays data and
// a stray "{{" can never start a value.
std::string EscapeTemplateBraces(std::string_view html);

}  // namespace bh
