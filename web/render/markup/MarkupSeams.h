#pragma once
// What the renderer needs of its neighbours, installed at start-up: the
// template engine that expands texts holding "{{ }}" values, and the element
// writers that produce the HTML of links, media, lists, columns, spans,
// boxes, form controls and the other writer-made elements. Main thread.
#include <functional>
#include <string>
#include <string_view>

#include "web/render/markup/MarkupRenderer.h"

namespace bh {

// What a template expansion is for; it tells the engine how to treat the
// values it fills in.
enum class MarkupTemplateUse : uint8_t {
  // A "{{ }}" block in text, or an attribute text: values are filled in as
  // they are; the renderer escapes or sanitises the result itself.
  Plain,
  // A definition the site owner wrote as HTML (custom tags): the written
  // text stays HTML, every filled-in value is HTML-escaped.
  OwnerHtml,
  // A page's main content, rendered through the full template language.
  PageContent,
};

using MarkupTemplateRenderer = std::function<PendingHandle(std::string_view text, CallbackSet callbacks,
                                                           std::function<void(std::string)> completion,
                                                           MarkupTemplateUse use)>;
// Installs the engine. Without one, a text expands to itself, delivered
// from a posted task.
void SetMarkupTemplateRenderer(MarkupTemplateRenderer renderer);
// Expands `text` with `callbacks` and calls `completion` once with the
// result; returns the cancel. The completion never runs inside the call when
// the engine posts its work (the installed engine does).
[[nodiscard]] PendingHandle ExpandMarkupTemplate(std::string_view text, const CallbackSet& callbacks,
                                                 std::function<void(std::string)> completion,
                                                 MarkupTemplateUse use = MarkupTemplateUse::Plain);

// A tag the pass hands to a writer (url with a target attribute, list,
// column, span, box) after rendering its template texts.
struct MarkupTagHandOff {
  std::string name;          // lower case
  PropertyMap attributes;    // as written
  std::string rendered;      // the rendered main text (target, list name, colour, id)
  std::string renderedNew;   // url: the rendered "new"
  std::string renderedId;    // url: the rendered id, made an identifier; span: the rendered id
  std::string renderedClass; // url: " " + the sanitised class, or empty; span: the rendered class
  bool selfClosing = false;
  bool changed = false;      // url: the rendered target differs from the written one
  Value urlNew;              // url: the page's answer for "set_url_new"
};

// An element writer: takes the current element of `self` (or the hand-off),
// writes its HTML, and resumes with RenderMarkup, or awaits a step.
// It calls Answered first when it runs as a continuation.
using MarkupElementWriter = std::function<void(const MarkupRendererPtr& self)>;
using MarkupTagWriter = std::function<void(const MarkupRendererPtr& self, MarkupTagHandOff handOff)>;
// The link found in plain text, with the page's "set_url_new" answer.
using MarkupAutoLinkWriter =
    std::function<void(const MarkupRendererPtr& self, std::string link, Value urlNew)>;
// A media element that the place refuses, written as a link to its source.
using MarkupMediaLinkWriter =
    std::function<void(const MarkupRendererPtr& self, std::string source, Value urlNew)>;

// Writers by element or tag name (lower case). An element with no writer is
// dropped; a hand-off tag with no writer writes nothing.
void SetMarkupElementWriter(std::string_view name, MarkupElementWriter writer);
void SetMarkupTagWriter(std::string_view name, MarkupTagWriter writer);
void SetMarkupAutoLinkWriter(MarkupAutoLinkWriter writer);
void SetMarkupMediaLinkWriter(MarkupMediaLinkWriter writer);
const MarkupElementWriter* FindMarkupElementWriter(std::string_view name);
const MarkupTagWriter* FindMarkupTagWriter(std::string_view name);
const MarkupAutoLinkWriter& GetMarkupAutoLinkWriter();
const MarkupMediaLinkWriter& GetMarkupMediaLinkWriter();

}  // namespace bh
