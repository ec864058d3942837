#include "web/render/markup/writers/TextWriters.h"

#include "base/text/TextCutting.h"
#include "base/text/Utf8.h"
#include "base/url/PercentEncoding.h"
#include "web/render/markup/MarkupSeams.h"
#include "web/render/markup/MarkupText.h"
#include "web/render/markup/writers/WriterSupport.h"

namespace bh {

namespace {

constexpr size_t kShortTextLimit = 320;

bool AtLineStart(const MarkupRenderer& r) { return r.output.empty() || r.output.back() == '\n'; }

std::string TrimmedFirstLine(std::string_view text) {
  std::string trimmed = MarkupTrim(text);
  if (trimmed.empty()) return trimmed;
  return MarkupTrim(FirstLine(trimmed));
}

// Stores `text` under `name` unless the page already has a value for it:
// the first one on a page wins.
void StoreIfUnset(MarkupRenderer& r, std::string_view name, const std::string& text) {
  if (StringAnswer(AskPageAtOnce(r, name)).empty()) r.callbacks.SetVariable(name, Value(text));
}

void WriteNamedText(const MarkupRendererPtr& self, std::string_view name, const std::string& argument) {
  MarkupRenderer& r = *self;
  r.Answered();
  const bool lineStart = AtLineStart(r);
  bool shown = false;
  const std::string text = TrimmedFirstLine(argument);
  if (!text.empty()) {
    if (r.element_attrs.GetByName("show").IsTrue()) {
      r.output += "<div style=\"display:inline-block;\">" + SpaceRunsToEntities(EscapeMarkupAttribute(text)) + "</div>";
      shown = true;
    }
    StoreIfUnset(r, name, text);
  }
  if (lineStart && !shown) r.line_start = static_cast<int64_t>(r.output.size());
  DropMarkupElement(r);
  RenderMarkup(self);
}

void StartNamedText(const MarkupRendererPtr& self, std::string name) {
  MarkupRenderer& r = *self;
  PendingHandle handle = ExpandMarkupTemplate(MarkupTrim(r.element_text), r.callbacks,
                                              [self, name = std::move(name)](std::string text) {
                                                WriteNamedText(self, name, text);
                                              });
  r.Await(std::move(handle));
}

}  // namespace

std::string LimitMarkupText(std::string_view text) {
  std::string out = SanitizeControlChars(text, LineBreaks::Replace, 4);
  if (out.size() > kShortTextLimit) out.resize(kShortTextLimit);
  return out;
}

void StartDescElement(const MarkupRendererPtr& self) { StartNamedText(self, "desc"); }
void StartAuthorElement(const MarkupRendererPtr& self) { StartNamedText(self, "author"); }

void WriteTagsElement(const MarkupRendererPtr& self, MarkupElementRecord record) {
  MarkupRenderer& r = *self;
  r.Answered();
  const bool lineStart = AtLineStart(r);
  // The links filter pages of this site: the base is a path here, never an
  // address of another host.
  std::string base = record.basePath;
  if (!base.starts_with('/') || IsOutsideReference(base)) base = "/";
  base = KeepOnSite(EncodeUri(base));
  bool shown = false;
  const std::string text = TrimmedFirstLine(record.target);
  if (!text.empty()) {
    const bool showOnly = r.element_attrs.GetByName("show_only").IsTrue();
    const bool show = showOnly || r.element_attrs.GetByName("show").IsTrue();
    if (show) {
      r.output += "<div style=\"display:inline-block;\">";
      bool first = true;
      for (const std::string& piece : SplitString(text, ',')) {
        const std::string tag = MarkupTrim(piece);
        if (!first) r.output += ", ";
        first = false;
        r.output += "<a href=\"" + EscapeMarkupAttribute(base) + "?tags=" +
                    EscapeMarkupAttribute(EncodeUriComponent(tag)) + "\">" +
                    SpaceRunsToEntities(EscapeMarkupAttribute(tag)) + "</a>";
      }
      r.output += "</div>";
      shown = true;
    }
    if (showOnly) {
      DropMarkupElement(r);
      RenderMarkup(self);
      return;
    }
    StoreIfUnset(r, "tags", text);
  }
  if (lineStart && !shown) r.line_start = static_cast<int64_t>(r.output.size());
  DropMarkupElement(r);
  RenderMarkup(self);
}

}  // namespace bh
