// The element converter: what a complete element of the markup becomes.
// Elements written directly as HTML, the set and data elements, the page's
// main content and messages are converted here; the other elements go to
// the element writers installed through MarkupSeams.h.
#include <algorithm>

#include "base/text/TextCutting.h"
#include "base/text/Utf8.h"
#include "web/render/markup/MarkupDataBlock.h"
#include "web/render/markup/MarkupElementChains.h"
#include "web/render/markup/MarkupFormControls.h"
#include "web/render/markup/MarkupMessage.h"
#include "web/render/markup/MarkupPass.h"
#include "web/render/markup/MarkupSeams.h"
#include "web/render/markup/MarkupText.h"
#include "web/render/markup/writers/AttributeSanitizers.h"

namespace bh {

namespace {

std::string Attribute(const MarkupRenderer& r, std::string_view key) {
  return r.element_attrs.GetByName(key).GetString();
}

void MarkLineStart(MarkupRenderer& r) {
  if (r.output.empty() || r.output.back() == '\n') r.line_start = static_cast<int64_t>(r.output.size());
}

std::string ElementClass(const MarkupRenderer& r) { return SanitizeMarkupName(MarkupTrim(Attribute(r, "class"))); }

void WriteCode(MarkupRenderer& r) {
  std::string cls = ElementClass(r);
  cls = cls.empty() ? "inlinecode" : cls + " inlinecode";
  r.output += "<span class=\"";
  r.output += EscapeMarkupAttribute(cls);
  r.output += "\"><code>";
  r.output += SpaceRunsToEntities(EscapeMarkupText(r.element_text, "\n<br/>\n"));
  r.output += "</code></span>";
}

void WriteCodebox(MarkupRenderer& r) {
  std::string cls = ElementClass(r);
  cls = cls.empty() ? "codebox" : cls + " codebox";
  if (!r.element_text.empty() && r.element_text.front() == '\n') r.element_text.erase(0, 1);
  std::string id;
  const Value& idValue = r.element_attrs.GetByName("id");
  if (idValue.IsTrue()) id = " id=\"" + EscapeMarkupAttribute(idValue.GetString()) + "\"";
  r.output += "\n<div class=\"";
  r.output += EscapeMarkupAttribute(cls);
  r.output += '"';
  r.output += id;
  r.output += "><pre><code>";
  r.output += EscapeTextareaText(r.element_text);
  r.output += "</code></pre></div>\n";
}

void WritePlaceholder(MarkupRenderer& r) {
  std::string value = Attribute(r, "placeholder");
  if (value.empty()) value = r.element_text;
  value = SanitizeControlChars(MarkupTrim(value), LineBreaks::Replace, 4);
  for (size_t at = value.find("--"); at != std::string::npos; at = value.find("--", at + 2)) value.replace(at, 2, "__");
  if (value.empty()) return;
  r.output += "<!--placeholder ";
  r.output += EscapeMarkupAttribute(value);
  r.output += "-->";
}

void WriteSeparator(MarkupRenderer& r) {
  std::string margin = Attribute(r, "margin");
  std::string padding = Attribute(r, "padding");
  std::string style;
  if (!margin.empty()) style += "margin:" + EscapeMarkupAttribute(SanitizeMarkupCssValue(margin)) + ";";
  if (!padding.empty()) style += "padding:" + EscapeMarkupAttribute(SanitizeMarkupCssValue(padding)) + ";";
  r.output += "\n<div class=\"separator\"";
  if (!style.empty()) r.output += " style=\"" + style + "\"";
  r.output += "><hr/></div>\n";
}

void ApplyData(MarkupRenderer& r) {
  MarkLineStart(r);
  const std::string text = std::move(r.element_text);
  DropMarkupElement(r);
  const char* cursor = text.data();
  Value block = ParseDataBlock(cursor, text.data() + text.size());
  if (block.Type() != ValueType::Map || !r.callbacks.SetVariable) return;
  for (const auto& [key, value] : block.GetMap()) {
    r.callbacks.SetVariable("data_" + key.GetString(), value);
  }
}

// ---- the set element: one assignment at a time ----------------------------

void ApplySetElement(const MarkupRendererPtr& self);

void ApplySetAssignment(const MarkupRendererPtr& self, const std::string& name, std::string value) {
  MarkupRenderer& r = *self;
  r.Answered();
  if (!name.empty() && r.callbacks.SetVariable) {
    if (name.starts_with("color_")) {
      r.callbacks.SetVariable(name, Value(SanitizeMarkupColor(value)));
    } else {
      r.callbacks.SetVariable("set_" + name, Value(std::move(value)));
    }
  }
  ApplySetElement(self);
}

// Starts the next assignment; false when none is left.
bool StartSetAssignment(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  if (r.element_attrs.empty()) return false;
  auto first = r.element_attrs.begin();
  std::string name = MarkupTrim(first->first.GetString());
  std::string text = first->second.GetString();
  r.element_attrs.Erase(Value(first->first));
  if (text.empty()) text = r.element_text;
  PendingHandle handle = ExpandMarkupTemplate(text, r.callbacks, [self, name = std::move(name)](std::string value) {
    ApplySetAssignment(self, name, std::move(value));
  });
  r.Await(std::move(handle));
  return true;
}

// Loops over the assignments; one that finishes at once comes back here
// while the loop is on the stack, and the loop takes the next one instead of
// one call deeper.
void ApplySetElement(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  if (r.Mode() == MarkupMode::Assigning) return;
  const MarkupMode outer = r.Mode();
  MarkupPassSteps::Enter(r, MarkupMode::Assigning);
  while (StartSetAssignment(self)) {
    if (r.Mode() == MarkupMode::Cancelled) return;
    if (r.Outstanding()) {
      MarkupPassSteps::Return(r, outer);
      return;
    }
  }
  MarkupPassSteps::Return(r, outer);
  DropMarkupElement(r);
  RenderMarkup(self);
}

// ---- inclusions -------------------------------------------------------------

void StartContent(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  DropMarkupElement(r);
  if (r.callbacks.inclusionCounter > kMaxMarkupInclusionDepth || !ChargeInclusion(r)) return;
  ++r.callbacks.inclusionCounter;
  PendingHandle handle = r.callbacks.GetValue("main_content", [self](Value answer) {
    MarkupRenderer& q = *self;
    q.Answered();
    PendingHandle render = ExpandMarkupTemplate(
        answer.GetString(), q.callbacks,
        [self](std::string html) {
          MarkupRenderer& s = *self;
          s.Answered();
          if (s.callbacks.inclusionCounter > 0) --s.callbacks.inclusionCounter;
          s.output += html;
          RenderMarkup(self);
        },
        MarkupTemplateUse::PageContent);
    q.Await(std::move(render));
  });
  r.Await(std::move(handle));
}

void StartRefusedMedia(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  std::string source = r.element_text;
  if (source.empty()) source = Attribute(r, ToLowerAscii(r.element_name));
  if (source.empty() || !GetMarkupMediaLinkWriter()) {
    DropMarkupElement(r);
    return;
  }
  PendingHandle handle = ExpandMarkupTemplate(source, r.callbacks, [self](std::string expanded) {
    MarkupRenderer& q = *self;
    q.Answered();
    PendingHandle ask = q.callbacks.GetValue("set_url_new", [self, expanded = std::move(expanded)](Value urlNew) mutable {
      self->Answered();
      if (const MarkupMediaLinkWriter& writer = GetMarkupMediaLinkWriter()) {
        writer(self, std::move(expanded), std::move(urlNew));
      } else {
        DropMarkupElement(*self);
        RenderMarkup(self);
      }
    });
    q.Await(std::move(ask));
  });
  r.Await(std::move(handle));
}

bool EqualsCaseBlind(std::string_view name, std::string_view literal) {
  return name.size() == literal.size() && EqualsNoCase(name, literal);
}

// Elements whose HTML the element writers produce.
bool IsWriterElement(std::string_view n) {
  static constexpr std::string_view kNames[] = {
      "output",   "mirror",   "img",     "video",     "audio",  "url",    "checkbox", "radiobox",
      "filesel",  "editbox",  "searchbox", "hidden",  "combobox", "textbox", "button", "progress",
      "desc",     "tags",     "author",  "items",     "query",  "recommend", "chat",  "graph",
      "comments", "source"};
  return std::find(std::begin(kNames), std::end(kNames), n) != std::end(kNames);
}

}  // namespace

void DropMarkupElement(MarkupRenderer& r) {
  r.element_name.clear();
  r.element_text.clear();
  r.element_attrs.clear();
}

void ConvertMarkupElement(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  MarkupPassState& pass = PassOf(r);
  if (r.element_name.empty()) return;
  if (!r.OutputOn()) {
    DropMarkupElement(r);
    return;
  }
  const std::string& name = r.element_name;
  if (!r.is_tag_allowed(name)) {
    if (EqualsCaseBlind(name, "img") || EqualsCaseBlind(name, "audio") || EqualsCaseBlind(name, "video")) {
      StartRefusedMedia(self);
    } else {
      DropMarkupElement(r);
    }
    return;
  }
  if (r.custom_tag_hook) {
    std::string html = r.custom_tag_hook(name, r.element_text, r.element_attrs, pass.element_text_start,
                                         pass.element_text_end, pass.element_tag_start, pass.cursor);
    if (!html.empty()) {
      r.output += html;
      DropMarkupElement(r);
      return;
    }
  }
  if (!r.callbacks.owner) {
    DropMarkupElement(r);
    return;
  }
  if (name == "content") {
    StartContent(self);
  } else if (name == "message") {
    std::string variable = MarkupTrim(Attribute(r, "message"));
    if (variable.empty()) variable = "message";
    DropMarkupElement(r);
    StartMessageChain(self, std::move(variable));
  } else if (name == "code" || name == "code_") {
    WriteCode(r);
    DropMarkupElement(r);
  } else if (EqualsCaseBlind(name, "placeholder")) {
    WritePlaceholder(r);
    DropMarkupElement(r);
  } else if (name == "clear") {
    r.output += "<div style=\"clear:both;\"></div>";
    DropMarkupElement(r);
  } else if (name == "set") {
    MarkLineStart(r);
    r.element_attrs.Erase(Value("set"));
    ApplySetElement(self);
  } else if (name == "data") {
    ApplyData(r);
  } else if (name == "unproc") {
    r.output += "<span class=\"unproc\">";
    r.output += EscapeMarkupText(r.element_text, "\n<br/>\n");
    r.output += "</span>";
    DropMarkupElement(r);
  } else if (name == "sep") {
    WriteSeparator(r);
    DropMarkupElement(r);
  } else if (name == "split") {
    r.output += "<div style=\"display:block;\"></div>";
    DropMarkupElement(r);
  } else if (StartElementChain(self)) {
    // img, video, audio, url, tags and graph go on in their chains.
  } else if (FormControl control; ReadFormControl(r, control)) {
    StartFormControl(self, std::move(control));
  } else if (name == "codebox") {
    WriteCodebox(r);
    DropMarkupElement(r);
  } else {
    const std::string key = EqualsCaseBlind(name, "h") ? "h"
                            : EqualsCaseBlind(name, "feedstatus") ? "feedstatus"
                            : IsWriterElement(name)              ? name
                                                                 : std::string();
    const MarkupElementWriter* writer = key.empty() ? nullptr : FindMarkupElementWriter(key);
    if (writer) {
      (*writer)(self);  // consumes the element, or leaves it for its continuation
    } else {
      DropMarkupElement(r);  // "nop", names without a row, writers not installed
    }
  }
}

}  // namespace bh
