#pragma once
// What the page engine hands its last step: the page's settings, the
// version to show and what the visitor may do there. The last step
// publishes the page's template variables and renders its markup.
// Main thread.
#include <cstdint>
#include <functional>
#include <string>

#include "core/object/PropertyMap.h"
#include "web/front/RequestPath.h"
#include "web/render/templates/CallbackSet.h"

namespace bh {

struct PageViewRecord {
  CallbackSet callbacks;
  PropertyMap page_settings;
  RequestPath page_path;
  std::string outer_page_id;  // "pageid" of the request: the page it asked for
  bool old_version = false;
  bool may_view_log = false;
  bool may_create = false;
  bool may_edit = false;
  bool may_view_history = false;
  bool may_edit_root = false;
  std::string page_link;  // the address as the opener was given it
  bool has_home = false;
  CancelSlotPtr operation;
  PropertyMap version_data;
  uint32_t visitor_level = 0;
  uint32_t feed_level = 0;
  uint32_t guest_level = 0;
  std::string tags_text;
  std::function<void(std::string html, ValueList collected)> on_rendered;
};

void SetViewVariablesAndRender(PageViewRecord record);

// The title shown in one template area ("window", "body", "index",
// "meta"): a first byte "^" hides it in the body, "|" in the window, ">"
// in both; the marker itself is never shown.
std::string TitleForArea(std::string_view title, std::string_view area);

// A page shown outside the content of the page of the request may not set
// the page's meta values ("img", "img_desc_level", "desc", "author",
// "tags"): the setter drops them and passes every other name on.
void PageMetaSetterFilter(CallbackSet& callbacks);

// Reads a variable that the callbacks answer at once; Empty otherwise.
Value ReadVariableNow(const CallbackSet& callbacks, std::string_view name);

}  // namespace bh
