#pragma once
// The list tag: its content is rendered once per item of a page value, and
// inside it the page's values are joined by those of the current item.
#include <cstdint>
#include <memory>
#include <string_view>

#include "web/render/markup/MarkupRenderer.h"
#include "web/render/markup/MarkupSeams.h"

namespace bh {

// The value that a path of ":"-separated names (each optionally indexed as
// name[n]) designates in `map`, or the shared empty Value.
inline const Value& LookupValuePath(const PropertyMap& map, std::string_view path) {
  return GetValueByPath(map, path);
}

// What the values of one list share: its items, the current index and the
// page's own look-up from before the list.
struct ListItemState {
  ValueList items;
  uint32_t index = 0;
  decltype(CallbackSet::GetValue) saved;
};

// Answers position names ("index", "rindex", "index>N", "index<N",
// "rindex>N", "rindex<N", "index_mod_N") and the current item's fields at
// once; asks the saved look-up for everything else.
CancelCallable ListItemValues(const std::shared_ptr<ListItemState>& state, std::string_view name,
                              TemplateValueCompletion completion);

// The list tag's writer: asks the page for the rendered list name.
void StartListTag(const MarkupRendererPtr& self, MarkupTagHandOff handOff);
void StartListElement(const MarkupRendererPtr& self, const Value& answer);

}  // namespace bh
