#pragma once
// The markup renderer: one resumable pass over a markup text that writes
// HTML. Everything the pass must ask of the page (a value, a template
// rendering, a nested render) is asynchronous: the step hands its cancel to
// Await and the pass stops; the step's continuation calls Answered, applies
// its result and calls RenderMarkup, which goes on from `cursor`.
//
// Threads: one renderer is stepped on the main thread only, never by two
// steps at once. Lifetime: shared by the caller's cancel handle, the posted
// start and every outstanding continuation. A continuation captures the
// shared pointer, never a raw renderer.
//
// Steps that answer at once do not deepen the stack per tag: RenderMarkup
// called from inside a running pass returns at once and the running pass
// goes on in its loop.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/PropertyMap.h"
#include "core/object/Value.h"
#include "web/render/templates/CallbackSet.h"

namespace bh {

struct MarkupRenderer;
using MarkupRendererPtr = std::shared_ptr<MarkupRenderer>;
// The cancel of an outstanding step; empty when the step finished at once.
using PendingHandle = CancelCallable;

// 0 hides a link, 1 shows its address as text, 2 shows it as written.
using MarkupLinkPolicy = std::function<int(std::string_view target)>;
using MarkupTagPolicy = std::function<bool(std::string_view name)>;
// The place's own element handler: a non-empty answer is written as the
// element's HTML. Offsets are bytes from the start of the cleaned source:
// text start, text end, the tag's "[" and the position after the element.
using MarkupCustomTagHook =
    std::function<std::string(std::string_view name, std::string_view text, const PropertyMap& attributes,
                              size_t textStart, size_t textEnd, size_t tagStart, size_t elementEnd)>;
using MarkupDone = std::function<void(std::string html, ValueList collected)>;

// One open block: its name and the closer that writes its end. A closer that
// answers true keeps the block open (it moved `cursor` back to render the
// block's content again).
struct MarkupBlock {
  std::string name;
  std::function<bool(MarkupRenderer&)> closer;
  // A form whose address is written in full (a get form): what it sends may
  // leave the site.
  bool sendsElsewhere = false;
};

// Where the pass stands. Three loops drive it: the pass's own over the text
// (RenderMarkup), an if tag's over its pairs, and a set element's over its
// assignments. A step of any of them may answer at once, calling back into
// the loop that started it; the loop on the stack must then go on instead
// of a second one starting one call deeper, so each loop knows by the mode
// whether it is already running.
//
//   Idle       -> Stepping (RenderMarkup), Waiting (Await off the stack),
//                 Deciding, Assigning
//   Stepping   -> Waiting (the loop stops with a step outstanding),
//                 Finished (end of text), Deciding, Assigning
//   Deciding,  -> back to the mode they were entered from, or Waiting when
//   Assigning     they were entered off the stack and a step is outstanding
//   Waiting    -> Idle (Answered)
//   any        -> Cancelled (Reset), for good
//
// While Stepping, Deciding or Assigning, a step hands its cancel to Await
// and the mode stays: the loop sees Outstanding() and stops, and only then
// is the renderer Waiting. Off the stack (Idle), Await enters Waiting at
// once. Answered ends a wait; RenderMarkup runs only from Idle.
enum class MarkupMode : uint8_t {
  Idle,       // no loop on the stack and nothing outstanding
  Stepping,   // RenderMarkup's loop is on the stack
  Deciding,   // an if tag's pair loop is on the stack
  Assigning,  // a set element's assignment loop is on the stack
  Waiting,    // no loop on the stack; a step is outstanding
  Finished,   // on_done has been called
  Cancelled,  // Reset ran: no callback of the render runs afterwards
};

struct MarkupPassState;

// A render's state as element writers see it: the place's callbacks and
// policies, the output and what the render collects for the site, the
// element being converted, and the layout state that writers share with the
// pass (open blocks, links, columns, hidden parts, colours, the style span).
// What only the pass itself uses (position in the text, the tag being read,
// conditions, inline style flags) lives in MarkupPassState, which only the
// pass's own files see (MarkupPass.h).
struct MarkupRenderer {
  MarkupRenderer();
  ~MarkupRenderer();
  MarkupRenderer(MarkupRenderer&&) noexcept;
  MarkupRenderer& operator=(MarkupRenderer&&) noexcept;

  std::vector<std::string> page_path;

  // Callbacks and policies of the place.
  CallbackSet callbacks;
  MarkupTagPolicy is_tag_allowed;
  MarkupCustomTagHook custom_tag_hook;
  MarkupLinkPolicy classify_link;
  bool report_to_owner = false;
  std::vector<std::string> link_protocols;

  // Output and collections.
  std::string output;
  ValueList collected;
  PropertyMap item_lists;
  PropertyMap chat_rooms;

  // The current element (its text is being collected).
  std::string element_name;
  PropertyMap element_attrs;
  std::string element_text;

  // Blocks and layout.
  std::vector<MarkupBlock> block_stack;
  bool in_link = false;
  std::string saved_text_color;
  std::string saved_background_color;
  bool columns_open = false;
  bool column_open = false;
  uint32_t hidden_depth = 0;
  int64_t line_start = -1;

  // Colours of the inline style and the open style span.
  std::string text_color;
  std::string background_color;
  bool style_span_open = false;

  // Repetitions of list blocks left to one render. Nested lists multiply
  // their item counts, so a short text could otherwise ask for work without
  // end; past the budget a list block ends after its current item.
  static constexpr uint32_t kListRepeatBudget = 10000;

  bool OutputOn() const;

  MarkupMode Mode() const { return mode_; }
  // Stores the cancel of a step that did not answer at once (an empty
  // handle means it did, and changes nothing).
  void Await(PendingHandle handle);
  // Called first by every continuation: the step it answers is no longer
  // outstanding. When the step answered at once this changes nothing.
  void Answered();
  bool Outstanding() const { return static_cast<bool>(pending_); }

  // Cancels the outstanding step and blanks the renderer: no callback of the
  // render runs afterwards. Harmless when nothing is pending or twice.
  void Reset();

 private:
  friend MarkupPassState& PassOf(MarkupRenderer& r);
  friend const MarkupPassState& PassOf(const MarkupRenderer& r);
  friend struct MarkupPassSteps;

  // The one place the mode changes; asserts that the step is one the
  // diagram above allows. Only the pass's loops change it.
  void Enter(MarkupMode next);
  // Leaves a loop of sub-steps for the mode it was entered from; when a
  // step is outstanding and no loop is left on the stack, that is Waiting.
  void Return(MarkupMode outer);

  MarkupMode mode_ = MarkupMode::Idle;
  PendingHandle pending_;
  std::unique_ptr<MarkupPassState> pass_;
};

// Makes a renderer over `text` (cleaned with CleanUserText) and posts its
// start to the main loop; the pass never starts inside the call. The four
// callables are moved in. Returns the cancel handle, which may be invoked
// until `onDone` has run. Main thread.
[[nodiscard]] PendingHandle CreateMarkupRenderer(std::string_view text, const CallbackSet& callbacks,
                                                 std::vector<std::string> pagePath, bool reportToOwner,
                                                 MarkupLinkPolicy classifyLink, MarkupTagPolicy isTagAllowed,
                                                 MarkupCustomTagHook customTagHook, MarkupDone onDone);

// Inclusions of other content (the page's main content, other pages) nest
// at most this deep; deeper ones write nothing.
constexpr uint32_t kMaxMarkupInclusionDepth = 11;
// Takes one unit of the work budget that every render and template
// rendering started from one top-level render shares; false when it is
// spent, and the inclusion then writes nothing. Nested inclusions multiply
// (each page may include several others), so the depth alone does not
// bound the work.
bool ChargeInclusion(MarkupRenderer& r);

// Runs the pass from `cursor` until the end of the text or until a step is
// pending. Continuations call it as their last action.
void RenderMarkup(const MarkupRendererPtr& self);

// Runs the closers down to the topmost block named `name` (all blocks for an
// empty name), stopping early when a closer keeps its block.
void CloseBlocks(MarkupRenderer& r, std::string_view name);
// Ends a run of columns whose container waits to be closed.
void FinishColumnCell(MarkupRenderer& r);
// Writes the current inline style as one span (closing the open one).
void RenderStyledSpan(MarkupRenderer& r);
void ResetInlineStyles(MarkupRenderer& r);
// Converts the current element (no-op when none is open); may await a step.
void ConvertMarkupElement(const MarkupRendererPtr& self);
// Drops the current element without output.
void DropMarkupElement(MarkupRenderer& r);

// Reads one attribute (key and value) from [cursor, end); false when only
// blanks were left.
bool NextMarkupAttribute(const char*& cursor, const char* end, std::string& key, std::string& value);

// The site object of a render: the owner's owner, or null.
InterfacePtr<IObj> GetSiteObject(IObj* owner);

// The link prefixes of a site's "link_protocols" setting, normalised (lower
// case, one ':' at the end, sorted, duplicates removed). Schemes that run
// script or inline content ("javascript:", "data:", "vbscript:") are never
// taken. Empty when the setting gives none.
std::vector<std::string> NormaliseLinkProtocols(std::string_view setting);
// "http:", "https:", "plovik:", "magnet:", "email:".
const std::vector<std::string>& DefaultLinkProtocols();

}  // namespace bh
