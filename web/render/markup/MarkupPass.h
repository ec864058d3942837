#pragma once
// The render pass's own state: where it is in the text, the tag and the
// element being read, the if tags being decided or skipped, the counters of
// open blocks, and the inline style flags. Only the pass's own files include
// this header (the renderer, its tags, its blocks and the element dispatch);
// element writers see the renderer's public part (MarkupRenderer.h), so a
// writer cannot move the pass or change what it has yet to read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "web/render/markup/MarkupPassTags.h"
#include "web/render/markup/MarkupRenderer.h"

namespace bh {

// The if tag being decided: pairs still to try and the mode.
struct ConditionState {
  std::vector<ConditionPair> pairs;
  size_t next = 0;
  bool allRequired = false;
  bool decided = false;  // the tag's outcome is applied; the pass may go on
};

struct MarkupPassState {
  // Input and position.
  std::string source;
  size_t cursor = 0;
  size_t end = 0;

  MarkupDone on_done;
  PropertyMap report_map;
  bool old_browser = false;

  // Where the current element's tag and text lie in the source.
  size_t element_tag_start = 0;
  size_t element_text_start = 0;
  size_t element_text_end = 0;

  // The tag being read: its bytes from "[" on, and where it started.
  std::string tag_buffer;
  size_t tag_start = 0;

  // Blocks and layout.
  uint32_t quote_depth = 0;
  // Form tags met inside an open form and left unopened: their closing tags
  // must not end the outer form.
  uint32_t nested_forms = 0;
  bool columns_closing = false;
  uint32_t nested_column_runs = 0;
  int64_t last_block_end = -1;
  uint32_t list_repeats_left = MarkupRenderer::kListRepeatBudget;

  // Conditions.
  bool rendering = true;
  uint32_t taken_conditions = 0;
  uint32_t skipped_conditions = 0;
  bool else_ready = false;
  ConditionState condition;

  // Inline styles (the colours are the renderer's: links save and restore
  // them) and where the open style span lies in the output.
  bool preformatted = false;
  bool bold = false;
  bool italic = false;
  bool strike = false;
  bool underline = false;
  int32_t font_size = 0;
  std::string text_shadow;
  size_t style_span_start = 0;
  size_t style_span_content = 0;

  // A line end waits for the conversion of the element it ended; the pass
  // finishes it before reading on.
  bool newline_resume = false;
};

// The mode changes the pass's loops make (see MarkupMode).
struct MarkupPassSteps {
  static void Enter(MarkupRenderer& r, MarkupMode next) { r.Enter(next); }
  static void Return(MarkupRenderer& r, MarkupMode outer) { r.Return(outer); }
};

inline MarkupPassState& PassOf(MarkupRenderer& r) { return *r.pass_; }
inline const MarkupPassState& PassOf(const MarkupRenderer& r) { return *r.pass_; }

}  // namespace bh
