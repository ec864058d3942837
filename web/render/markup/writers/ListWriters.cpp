#include "web/render/markup/writers/ListWriters.h"

#include "base/text/NumberText.h"
#include "web/render/markup/MarkupBlocks.h"

namespace bh {

namespace {

// The number after a position prefix, or nothing when `name` lacks it.
bool AfterPrefix(std::string_view name, std::string_view prefix, uint32_t& n) {
  if (!name.starts_with(prefix)) return false;
  n = ParseUInt(name.substr(prefix.size()));
  return true;
}

// The answer to a position name, or Absent when `name` is none.
Value PositionValue(const ListItemState& s, std::string_view name) {
  const uint32_t i = s.index;
  const auto last = static_cast<uint32_t>(s.items.size() - 1);
  const uint32_t rindex = last - i;
  auto flag = [](bool b) { return Value(int32_t(b ? 1 : 0)); };
  uint32_t n = 0;
  if (name == "index") return Value(i);
  if (AfterPrefix(name, "index>", n)) return flag(i > n);
  if (AfterPrefix(name, "index<", n)) return flag(i < n);
  if (AfterPrefix(name, "rindex>", n)) return flag(rindex > n);
  if (AfterPrefix(name, "rindex<", n)) return flag(rindex < n);
  if (name == "rindex") return Value(rindex);
  if (AfterPrefix(name, "index_mod_", n)) return n == 0 ? Value() : Value(uint32_t(i % n));
  return Value(ValueType::Absent);
}

}  // namespace

CancelCallable ListItemValues(const std::shared_ptr<ListItemState>& state, std::string_view name,
                              TemplateValueCompletion completion) {
  Value position = PositionValue(*state, name);
  if (!position.IsAbsent()) {
    completion(std::move(position));
    return nullptr;
  }
  const Value& item = state->items[state->index];
  const Value& field = LookupValuePath(item.GetMap(), name);
  if (!field.IsEmpty()) {
    completion(field);
    return nullptr;
  }
  return state->saved(name, std::move(completion));
}

void StartListElement(const MarkupRendererPtr& self, const Value& answer) {
  MarkupRenderer& r = *self;
  r.Answered();
  if (answer.Type() != ValueType::List || answer.GetList().empty()) {
    ++r.hidden_depth;  // nothing of the content is written, up to the closing tag
    RenderMarkup(self);
    return;
  }
  auto state = std::make_shared<ListItemState>();
  state->items = answer.GetList();
  state->saved = r.callbacks.GetValue;
  r.callbacks.GetValue = [state](std::string_view name, TemplateValueCompletion completion) {
    return ListItemValues(state, name, std::move(completion));
  };
  PushListBlock(r, state->items.size(), state->saved,
                [state](MarkupRenderer&, size_t index) { state->index = static_cast<uint32_t>(index); });
  RenderMarkup(self);
}

void StartListTag(const MarkupRendererPtr& self, MarkupTagHandOff handOff) {
  MarkupRenderer& r = *self;
  r.Answered();
  PendingHandle handle = r.callbacks.GetValue(handOff.rendered, [self](Value answer) { StartListElement(self, answer); });
  r.Await(std::move(handle));
}

}  // namespace bh
