#pragma once
// The one entry through which any text is rendered as a template.
//
// The rendering never starts inside the call: it runs from a posted task, so
// the caller can keep the returned cancel before any completion can run,
// and nested renderings do not deepen the call stack. The cancel may be
// called at most once and only before the completion ran; a cancelled
// rendering never calls its completion. Main thread only.
//
// Limits: a rendering whose set's nesting depth is above kMaxTemplateDepth
// completes with empty text (posted), as does any rendering once the shared
// budget of its top-level rendering is spent (see CallbackSet.h).
#include <cstdint>
#include <string_view>

#include "web/render/templates/CallbackSet.h"
#include "web/render/templates/ParsedTemplate.h"

namespace bh {

constexpr uint32_t kMaxTemplateDepth = 128;

// `callbacks` is the caller's copy: its depth is raised in place, the rest
// moved into the rendering. The text is parsed during the call (through the
// parse cache) and need not outlive it.
[[nodiscard]] CancelCallable RenderTemplateText(std::string_view text, CallbackSet& callbacks,
                                                TemplateTextCompletion completion,
                                                TemplateMode mode = TemplateMode::Full);
// The same for an already parsed template.
[[nodiscard]] CancelCallable RenderParsedTemplate(ParsedTemplatePtr parsed, CallbackSet& callbacks,
                                                  TemplateTextCompletion completion);

// The outcomes of opening another page for its content.
struct PageOpenOutcomes {
  std::function<void()> refused;       // the visitor may not see the page
  std::function<void()> refusedOther;  // refused for another reason
  std::function<void()> failed;        // the page could not be read
  std::function<void()> invalidPath;   // the path names no page
  TemplateTextCompletion content;      // the page's rendered text
  // The values the page's markup collected (feed reports and the like),
  // given just before `content`; an inclusion that keeps them sets it.
  std::function<void(ValueList)> collected;
};
// Opens the page at `path` (beginning with "/") and later calls exactly one
// outcome, never inside the call. Returns the cancel.
using PageOpener = std::function<CancelCallable(std::string_view path, CallbackSet callbacks, PageOpenOutcomes)>;

// The page view installs the opener that page_content uses; without one,
// page_content inserts nothing. Main thread.
void SetPageOpener(PageOpener opener);
// The installed opener (empty when none); markup inclusions open pages
// through it too, so the same check of the visitor's rights applies.
const PageOpener& GetPageOpener();

}  // namespace bh
