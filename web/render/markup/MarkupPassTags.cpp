// Tags handled by the render pass: parsing, dispatch, conditions, custom
// tags, and the hand-offs of url, list, column, span and box.
#include "web/render/markup/MarkupPassTags.h"

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "core/app/CrashSlots.h"
#include "core/app/PostTask.h"
#include "core/object/HashName.h"
#include "core/object/IProp.h"
#include "files/path/SafeFileName.h"
#include "web/WebIds.h"
#include "web/render/markup/MarkupBlocks.h"
#include "web/render/markup/MarkupPass.h"
#include "web/render/markup/MarkupSeams.h"
#include "web/render/markup/MarkupText.h"
#include "web/render/markup/writers/AttributeSanitizers.h"

namespace bh {

namespace {

// Crash-report slots that show the tag being handled and its surroundings.
constexpr size_t kTagSlot = 10;
constexpr size_t kAfterTagSlot = 11;
constexpr size_t kOutputTailSlot = 12;

using ids::kCustomHtml;

bool IsElementTag(std::string_view lower) {
  static constexpr std::string_view kNames[] = {
      "img",       "audio",  "video",    "mirror",   "content",  "stream",   "code",       "code_",
      "codebox",   "unproc", "nop",      "clear",    "sep",      "split",    "h",          "comments",
      "chat",      "graph",  "items",    "query",    "recommend", "feedstatus", "author",  "desc",
      "tags",      "source", "message",  "output",   "data",     "set",      "placeholder", "progress",
      "button",    "radiobox", "checkbox", "filesel", "combobox", "editbox",  "searchbox",  "hidden",
      "textbox"};
  for (std::string_view n : kNames) {
    if (lower == n) return true;
  }
  return false;
}

void RecordDiagnostics(const MarkupRenderer& r, std::string_view tagText) {
  const MarkupPassState& pass = PassOf(r);
  CrashStrings[kTagSlot] = tagText;
  const size_t after = std::min<size_t>(30, pass.end - std::min(pass.cursor, pass.end));
  CrashStrings[kAfterTagSlot] = std::string_view(pass.source).substr(pass.cursor, after);
  const size_t tail = std::min<size_t>(30, r.output.size());
  CrashStrings[kOutputTailSlot] = std::string_view(r.output).substr(r.output.size() - tail);
}

// Makes `tag` the current element; a self-closing one is converted at once.
void OpenElement(const MarkupRendererPtr& self, MarkupTag& tag) {
  MarkupRenderer& r = *self;
  MarkupPassState& pass = PassOf(r);
  if (r.OutputOn()) FinishColumnCell(r);
  r.element_name = tag.name;
  r.element_attrs = std::move(tag.attributes);
  r.element_text.clear();
  pass.element_tag_start = pass.tag_start;
  pass.element_text_start = pass.cursor;
  pass.element_text_end = pass.cursor;
  if (tag.selfClosing) ConvertMarkupElement(self);
}

// ---- conditions ----------------------------------------------------------

void ApplyConditionOutcome(MarkupRenderer& r, bool holds) {
  MarkupPassState& pass = PassOf(r);
  if (holds) {
    ++pass.taken_conditions;
  } else {
    ++pass.skipped_conditions;
    pass.rendering = false;
  }
  pass.condition.decided = true;
}

void EvaluateCondition(const MarkupRendererPtr& self);

void CompareConditionValue(const MarkupRendererPtr& self, const ConditionOperators& ops, const Value& answer) {
  MarkupRenderer& r = *self;
  MarkupPassState& pass = PassOf(r);
  r.Answered();
  const bool holds = ConditionHolds(ops, answer);
  if (pass.condition.allRequired && !holds) ApplyConditionOutcome(r, false);
  if (!pass.condition.allRequired && holds) ApplyConditionOutcome(r, true);
  EvaluateCondition(self);
}

void ExpandConditionValue(const MarkupRendererPtr& self, std::string name, std::string value) {
  MarkupRenderer& r = *self;
  r.Answered();
  auto ops = std::make_shared<ConditionOperators>(ReadConditionOperators(std::move(name), std::move(value)));
  PendingHandle handle = r.callbacks.GetValue(ops->name, [self, ops](Value answer) {
    CompareConditionValue(self, *ops, answer);
  });
  r.Await(std::move(handle));
}

void ExpandConditionKey(const MarkupRendererPtr& self, std::string name, std::string rawValue) {
  MarkupRenderer& r = *self;
  r.Answered();
  PendingHandle handle =
      ExpandMarkupTemplate(rawValue, r.callbacks, [self, name = std::move(name)](std::string value) mutable {
        ExpandConditionValue(self, std::move(name), std::move(value));
      });
  r.Await(std::move(handle));
}

// Tries the next pair, or decides when none is left.
void StartNextPair(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  ConditionState& c = PassOf(r).condition;
  if (c.next >= c.pairs.size()) {
    ApplyConditionOutcome(r, c.allRequired);
    return;
  }
  ConditionPair pair = std::move(c.pairs[c.next++]);
  PendingHandle handle =
      ExpandMarkupTemplate(pair.key, r.callbacks, [self, raw = std::move(pair.value)](std::string name) mutable {
        ExpandConditionKey(self, std::move(name), std::move(raw));
      });
  r.Await(std::move(handle));
}

// Runs the pairs in a loop: a pair whose steps all answer at once comes back
// here while the loop is on the stack, and the loop takes the next pair
// instead of one level deeper.
void EvaluateCondition(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  ConditionState& c = PassOf(r).condition;
  if (r.Mode() == MarkupMode::Deciding) return;
  const MarkupMode outer = r.Mode();
  MarkupPassSteps::Enter(r, MarkupMode::Deciding);
  while (!c.decided) {
    StartNextPair(self);
    if (r.Mode() == MarkupMode::Cancelled) return;
    if (r.Outstanding()) {
      MarkupPassSteps::Return(r, outer);
      return;
    }
  }
  MarkupPassSteps::Return(r, outer);
  c = ConditionState();
  RenderMarkup(self);
}

void HandleConditionTag(const MarkupRendererPtr& self, MarkupTag& tag) {
  MarkupRenderer& r = *self;
  MarkupPassState& pass = PassOf(r);
  if (tag.selfClosing || !r.is_tag_allowed(tag.name)) return;
  const bool isIf = tag.lowerName == "if";
  if (pass.skipped_conditions > 0) {
    if (!tag.closing) {
      ++pass.skipped_conditions;
    } else if (--pass.skipped_conditions == 0) {
      pass.rendering = true;
      if (isIf) pass.else_ready = true;
    }
    return;
  }
  if (isIf && !tag.closing) {
    std::vector<ConditionPair> pairs;
    bool allRequired = false;
    for (size_t i = 1; i < tag.pairs.size(); ++i) {
      if (tag.pairs[i].key == "&") {
        allRequired = true;
      } else {
        pairs.push_back(std::move(tag.pairs[i]));
      }
    }
    StartCondition(self, std::move(pairs), allRequired);
    return;
  }
  if (isIf) {
    pass.else_ready = false;
    if (pass.taken_conditions > 0) --pass.taken_conditions;
    return;
  }
  if (!tag.closing) {
    if (pass.else_ready) {
      ++pass.taken_conditions;
    } else {
      pass.skipped_conditions = 1;
      pass.rendering = false;
    }
    return;
  }
  if (pass.taken_conditions > 0) --pass.taken_conditions;
}

// ---- inline styles ---------------------------------------------------------

bool SetFlag(MarkupRenderer& r, bool& flag, bool on) {
  if (flag == on) return false;
  flag = on;
  RenderStyledSpan(r);
  return true;
}

void ApplyColor(const MarkupRendererPtr& self, std::string value, bool background) {
  MarkupRenderer& r = *self;
  r.Answered();
  if (!value.empty()) value = SanitizeMarkupColor(value);
  std::string& field = background ? r.background_color : r.text_color;
  if (!EqualsNoCase(std::string_view(value), field) || value.size() != field.size()) {
    field = std::move(value);
    RenderStyledSpan(r);
  }
  RenderMarkup(self);
}

void HandleStyleTag(const MarkupRendererPtr& self, MarkupTag& tag) {
  MarkupRenderer& r = *self;
  MarkupPassState& pass = PassOf(r);
  const std::string& n = tag.lowerName;
  if (n == "color" || n == "background") {
    const bool background = n == "background";
    const std::string text = tag.closing ? std::string() : tag.mainValue;
    PendingHandle handle = ExpandMarkupTemplate(text, r.callbacks, [self, background](std::string value) {
      ApplyColor(self, std::move(value), background);
    });
    r.Await(std::move(handle));
    return;
  }
  if (n == "shadow") {
    std::string value = tag.closing || tag.mainValue.empty() ? std::string() : SanitizeMarkupCssValue(tag.mainValue);
    if (!EqualsNoCase(std::string_view(value), pass.text_shadow) || value.size() != pass.text_shadow.size()) {
      pass.text_shadow = std::move(value);
      RenderStyledSpan(r);
    }
    return;
  }
  if (tag.selfClosing) return;
  if (n == "size") {
    const int32_t size = tag.closing ? 0 : ParseInt(tag.mainValue);
    if (size != pass.font_size) {
      pass.font_size = size;
      RenderStyledSpan(r);
    }
    return;
  }
  bool* flag = n == "b"   ? &pass.bold
               : n == "i" ? &pass.italic
               : n == "s" ? &pass.strike
               : n == "u" ? &pass.underline
                          : &pass.preformatted;
  SetFlag(r, *flag, !tag.closing);
}

// ---- custom tags -----------------------------------------------------------

void HandleCustomTag(const MarkupRendererPtr& self, MarkupTag& tag) {
  MarkupRenderer& r = *self;
  if (tag.closing || tag.mainValue.empty() || !r.callbacks.owner) return;
  InterfacePtr<IProp> site(GetSiteObject(r.callbacks.owner.Get()));
  if (!site) return;
  const Value definitions = site->Get(Value(kCustomHtml));
  const std::string& definition = definitions.GetMap().GetByName(tag.mainValue).GetString();
  if (!definition.starts_with("{{}}")) {
    // The site owner wrote the definition as HTML.
    r.output += definition;
    return;
  }
  PendingHandle handle = ExpandMarkupTemplate(
      std::string_view(definition).substr(4), r.callbacks,
      [self](std::string html) {
        self->Answered();
        self->output += html;
        RenderMarkup(self);
      },
      MarkupTemplateUse::OwnerHtml);
  r.Await(std::move(handle));
}

// ---- hand-offs to the writers ------------------------------------------------

void HandToWriter(const MarkupRendererPtr& self, MarkupTagHandOff handOff) {
  if (const MarkupTagWriter* writer = FindMarkupTagWriter(handOff.name)) {
    (*writer)(self, std::move(handOff));
  } else {
    RenderMarkup(self);
  }
}

// Renders `text` and hands the result, as `rendered`, to the tag's writer.
void RenderForWriter(const MarkupRendererPtr& self, std::string_view text, MarkupTagHandOff handOff) {
  MarkupRenderer& r = *self;
  PendingHandle handle =
      ExpandMarkupTemplate(text, r.callbacks, [self, handOff = std::move(handOff)](std::string rendered) mutable {
        self->Answered();
        handOff.rendered = std::move(rendered);
        HandToWriter(self, std::move(handOff));
      });
  r.Await(std::move(handle));
}

void CloseOpenLink(MarkupRenderer& r) {
  r.in_link = false;
  if (r.style_span_open) {
    r.style_span_open = false;
    r.output += "</span>";
  }
  r.output += "</a>";
  r.text_color = std::move(r.saved_text_color);
  r.background_color = std::move(r.saved_background_color);
  r.saved_text_color.clear();
  r.saved_background_color.clear();
  RenderStyledSpan(r);
}

// The url tag whose target is its main value: new, id, class and target are
// rendered one after the other, then the writer opens the anchor.
struct UrlTagChain {
  MarkupTagHandOff handOff;
  std::string rawNew, rawId, rawClass, rawTarget;
};

void UrlTagStep(const MarkupRendererPtr& self, std::shared_ptr<UrlTagChain> chain, int step, std::string result) {
  MarkupRenderer& r = *self;
  r.Answered();
  MarkupTagHandOff& h = chain->handOff;
  std::string_view next;
  switch (step) {
    case 0: next = chain->rawNew; break;
    case 1: h.renderedNew = std::move(result); next = chain->rawId; break;
    case 2:
      h.renderedId = result.empty() ? std::string() : MakeIdentifier(result);
      next = chain->rawClass;
      break;
    case 3: {
      std::string cls = result.empty() ? std::string() : SanitizeMarkupName(result);
      h.renderedClass = cls.empty() ? std::string() : " " + cls;
      next = chain->rawTarget;
      break;
    }
    default:
      h.changed = result != chain->rawTarget;
      h.rendered = std::move(result);
      if (!FindMarkupTagWriter("url")) {
        // No writer opens the link: the colours go back as they were.
        r.text_color = std::move(r.saved_text_color);
        r.background_color = std::move(r.saved_background_color);
        r.saved_text_color.clear();
        r.saved_background_color.clear();
      }
      {
        PendingHandle ask = r.callbacks.GetValue("set_url_new", [self, chain](Value urlNew) {
          self->Answered();
          chain->handOff.urlNew = std::move(urlNew);
          HandToWriter(self, std::move(chain->handOff));
        });
        r.Await(std::move(ask));
      }
      return;
  }
  PendingHandle handle = ExpandMarkupTemplate(next, r.callbacks, [self, chain, step](std::string rendered) {
    UrlTagStep(self, chain, step + 1, std::move(rendered));
  });
  r.Await(std::move(handle));
}

void HandleUrlTag(const MarkupRendererPtr& self, MarkupTag& tag) {
  MarkupRenderer& r = *self;
  if (!r.OutputOn()) return;
  if (tag.closing || r.in_link) {
    if (r.in_link) CloseOpenLink(r);
    if (tag.closing) return;
  }
  if (tag.selfClosing || !Value(tag.mainValue).IsTrue()) {
    OpenElement(self, tag);
    return;
  }
  FinishColumnCell(r);
  if (!r.is_tag_allowed("url")) return;
  r.saved_text_color = std::move(r.text_color);
  r.saved_background_color = std::move(r.background_color);
  r.text_color.clear();
  r.background_color.clear();
  auto chain = std::make_shared<UrlTagChain>();
  chain->rawNew = tag.Attribute("new");
  chain->rawId = tag.Attribute("id");
  chain->rawClass = tag.Attribute("class");
  chain->rawTarget = tag.mainValue;
  chain->handOff.name = "url";
  chain->handOff.attributes = std::move(tag.attributes);
  UrlTagStep(self, chain, 0, {});
}

void HandleListTag(const MarkupRendererPtr& self, MarkupTag& tag) {
  MarkupRenderer& r = *self;
  if (!PassOf(r).rendering) return;
  if (r.hidden_depth > 0) {
    if (tag.closing) {
      --r.hidden_depth;
    } else if (r.is_tag_allowed(tag.name)) {
      ++r.hidden_depth;
    }
    return;
  }
  FinishColumnCell(r);
  if (tag.closing) {
    CloseBlocks(r, "list");
    return;
  }
  if (!r.is_tag_allowed(tag.name)) {
    ++r.hidden_depth;
    return;
  }
  if (r.output.empty() || r.output.back() == '\n') r.line_start = static_cast<int64_t>(r.output.size());
  if (tag.selfClosing) return;
  MarkupTagHandOff handOff;
  handOff.name = "list";
  handOff.attributes = tag.attributes;
  RenderForWriter(self, tag.mainValue, std::move(handOff));
}

void HandleWriterBlockTag(const MarkupRendererPtr& self, MarkupTag& tag) {
  MarkupRenderer& r = *self;
  MarkupPassState& pass = PassOf(r);
  const std::string& n = tag.lowerName;
  if ((n == "column" || n == "box") && pass.quote_depth > 0) return;
  if (tag.closing) {
    if (n == "column") FinishColumnCell(r);
    CloseBlocks(r, n);
    return;
  }
  MarkupTagHandOff handOff;
  handOff.name = n;
  handOff.attributes = tag.attributes;
  handOff.selfClosing = tag.selfClosing;
  if (n == "column") {
    pass.columns_closing = false;
    if (r.column_open) {
      ++pass.nested_column_runs;
      r.column_open = false;
      r.columns_open = false;
    }
    ResetInlineStyles(r);
    RenderForWriter(self, tag.Attribute("color"), std::move(handOff));
  } else if (n == "span") {
    // The id, then the class, are rendered before the writer opens the span.
    const std::string rawClass = tag.Attribute("class");
    PendingHandle handle = ExpandMarkupTemplate(
        tag.Attribute("id"), r.callbacks,
        [self, rawClass, handOff = std::move(handOff)](std::string id) mutable {
          MarkupRenderer& q = *self;
          q.Answered();
          handOff.renderedId = std::move(id);
          PendingHandle next = ExpandMarkupTemplate(
              rawClass, q.callbacks, [self, handOff = std::move(handOff)](std::string cls) mutable {
                self->Answered();
                handOff.rendered = handOff.renderedId;
                handOff.renderedClass = std::move(cls);
                HandToWriter(self, std::move(handOff));
              });
          q.Await(std::move(next));
        });
    r.Await(std::move(handle));
  } else {
    FinishColumnCell(r);
    ResetInlineStyles(r);
    RenderForWriter(self, tag.Attribute("id"), std::move(handOff));
  }
}

bool IsStyleTag(std::string_view n) {
  return n == "b" || n == "i" || n == "s" || n == "u" || n == "pre" || n == "size" || n == "color" ||
         n == "background" || n == "shadow";
}

}  // namespace

bool ParseMarkupTag(std::string_view inner, MarkupTag& tag) {
  std::string_view text = TrimBlanks(TextSpan(inner)).View();
  if (!text.empty() && text.back() == '/') {
    tag.selfClosing = true;
    text.remove_suffix(1);
    text = TrimBlanks(TextSpan(text)).View();
  }
  if (!text.empty() && text.front() == '/') {
    tag.closing = true;
    text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  }
  if (text.empty()) return false;
  const char* cursor = text.data();
  const char* end = text.data() + text.size();
  std::string key, value;
  while (NextMarkupAttribute(cursor, end, key, value)) {
    if (tag.pairs.empty()) {
      tag.name = key;
      tag.mainValue = value;
    }
    tag.attributes.SetByName(key, Value(value));
    tag.pairs.push_back({key, value});
  }
  tag.lowerName = ToLowerAscii(tag.name);
  return !tag.pairs.empty();
}

void StartCondition(const MarkupRendererPtr& self, std::vector<ConditionPair> pairs, bool allRequired) {
  MarkupRenderer& r = *self;
  MarkupPassState& pass = PassOf(r);
  pass.condition = ConditionState();
  pass.condition.pairs = std::move(pairs);
  pass.condition.allRequired = allRequired;
  r.Await(PostCancellableToMainThread([self] {
    self->Answered();
    EvaluateCondition(self);
  }));
}

ConditionOperators ReadConditionOperators(std::string name, std::string value) {
  ConditionOperators ops;
  ops.valueEmpty = value.empty();
  if (!value.empty()) {
    if (!name.empty() && name.back() == '!') {
      ops.negate = true;
      name.pop_back();
    } else if (value.front() == '!') {
      ops.negate = true;
      value.erase(0, 1);
    }
    if (!value.empty() && value.back() == '+') {
      ops.prefix = true;
      value.pop_back();
    }
  } else if (!name.empty() && name.front() == '!') {
    ops.negate = true;
    name.erase(0, 1);
  }
  ops.name = std::move(name);
  ops.value = std::move(value);
  return ops;
}

bool ConditionHolds(const ConditionOperators& ops, const Value& answer) {
  bool holds;
  if (ops.valueEmpty) {
    holds = answer.IsTrue() && !(answer.Type() == ValueType::String && answer.GetString() == "0");
  } else {
    std::string text;
    switch (answer.Type()) {
      case ValueType::UInt32: text = std::to_string(answer.AsUInt32()); break;
      case ValueType::Int32: text = std::to_string(answer.AsInt32()); break;
      case ValueType::UInt64: text = std::to_string(answer.AsUInt64()); break;
      case ValueType::Int64: text = std::to_string(answer.AsInt64()); break;
      case ValueType::String: text = answer.GetString(); break;
      default: break;
    }
    if (ops.prefix) {
      holds = StartsWithNoCase(TextSpan(text), ops.value);
    } else {
      holds = text == ops.value;
    }
  }
  return ops.negate ? !holds : holds;
}

void CompleteMarkupTag(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  MarkupPassState& pass = PassOf(r);
  const std::string text = std::move(pass.tag_buffer);
  pass.tag_buffer.clear();
  RecordDiagnostics(r, text);
  MarkupTag tag;
  if (!ParseMarkupTag(std::string_view(text).substr(1, text.size() - 2), tag)) return;

  if (!r.element_name.empty()) {
    if (tag.closing && EqualsNoCase(std::string_view(tag.name), r.element_name) && tag.name.size() == r.element_name.size()) {
      ConvertMarkupElement(self);
    } else {
      r.element_text += text;
    }
    return;
  }
  const std::string& n = tag.lowerName;
  if (n == "if" || n == "else") {
    HandleConditionTag(self, tag);
    return;
  }
  if (IsElementTag(n)) {
    if (!tag.closing) OpenElement(self, tag);
    return;
  }
  if (n == "url") {
    HandleUrlTag(self, tag);
    return;
  }
  if (n == "list") {
    HandleListTag(self, tag);
    return;
  }
  if (!r.OutputOn()) return;
  // A column tag decides itself whether the run of columns goes on.
  if (n != "column") FinishColumnCell(r);
  if (!r.is_tag_allowed(tag.name)) return;
  if (IsStyleTag(n)) {
    HandleStyleTag(self, tag);
  } else if (n == "custom") {
    HandleCustomTag(self, tag);
  } else if (n == "column" || n == "span" || n == "box") {
    HandleWriterBlockTag(self, tag);
  } else {
    HandleBlockTag(self, tag);
  }
}

}  // namespace bh
