#include "web/render/markup/MarkupBlocks.h"

#include <memory>

#include "base/text/BaseEncoding.h"
#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/url/Url.h"
#include "core/object/HashName.h"
#include "core/object/IProp.h"
#include "crypto/Digest.h"
#include "web/render/markup/MarkupPass.h"
#include "web/render/markup/MarkupText.h"
#include "web/render/markup/writers/AttributeSanitizers.h"

namespace bh {

namespace {

constexpr std::string_view kBreak = "\n<br/>\n";
constexpr uint32_t kMaxQuoteDepth = 10;

void OpenBlock(MarkupRenderer& r, std::string_view opening, std::string name, std::function<bool(MarkupRenderer&)> closer) {
  FinishColumnCell(r);
  ResetInlineStyles(r);
  r.output += opening;
  r.block_stack.push_back({std::move(name), std::move(closer)});
  r.line_start = static_cast<int64_t>(r.output.size());
}

// A closer that removes one trailing line break and writes `closing`.
std::function<bool(MarkupRenderer&)> BreakTrimmingCloser(std::string_view closing) {
  return [closing](MarkupRenderer& r) {
    RemoveTrailingBreak(r.output);
    r.output += closing;
    return false;
  };
}

void OpenQuote(MarkupRenderer& r, const MarkupTag& tag) {
  MarkupPassState& pass = PassOf(r);
  if (pass.quote_depth >= kMaxQuoteDepth) return;
  FinishColumnCell(r);
  ResetInlineStyles(r);
  std::string header;
  if (Value(tag.mainValue).IsTrue()) header = EscapeMarkupAttribute(tag.mainValue) + " wrote:";
  std::string id;
  const std::string idValue = tag.Attribute("id");
  if (Value(idValue).IsTrue()) id = " id=\"" + EscapeMarkupAttribute(idValue) + "\"";
  r.output += "\n<div style=\"text-align:left;\" class=\"msgquote msgquote_";
  r.output += std::to_string(pass.quote_depth % 3 + 1);
  r.output += '"';
  r.output += id;
  r.output += '>';
  r.output += header;
  r.output += "<blockquote>\n";
  ++pass.quote_depth;
  r.block_stack.push_back({"quote", [](MarkupRenderer& q) {
                             while (RemoveTrailingBreak(q.output)) {
                             }
                             q.output += "\n</blockquote></div>\n";
                             if (PassOf(q).quote_depth > 0) --PassOf(q).quote_depth;
                             return false;
                           }});
  while (pass.cursor < pass.end && IsBlank(pass.source[pass.cursor])) ++pass.cursor;
  while (pass.end > pass.cursor && IsBlank(pass.source[pass.end - 1])) --pass.end;
}

bool InsideForm(const MarkupRenderer& r) {
  for (const MarkupBlock& block : r.block_stack) {
    if (block.name == "form") return true;
  }
  return false;
}

void OpenForm(MarkupRenderer& r, const MarkupTag& tag) {
  MarkupPassState& pass = PassOf(r);
  // Browsers ignore a form inside a form but take its end for the outer
  // form's: the controls after it would leave the outer form, and the
  // inner one's would join it. A nested form is not opened.
  if (InsideForm(r)) {
    ++pass.nested_forms;
    return;
  }
  FinishColumnCell(r);
  ResetInlineStyles(r);
  const std::string get = tag.Attribute("get");
  if (!get.empty()) {
    if (!IsValidHttpUrl(get)) {
      ++pass.nested_forms;  // its closing tag closes nothing
      return;
    }
    r.output += "\n<div><form action=\"";
    r.output += EscapeMarkupAttribute(get);
    r.output += "\" method=\"get\"";
    if (ParseUInt(tag.Attribute("new")) != 0) r.output += " target=\"_blank\"";
    r.output += ">\n";
  } else {
    r.output += "\n<div><form method=\"post\" enctype=\"multipart/form-data\">\n";
    if (InterfacePtr<IProp> owner{r.callbacks.owner}) {
      const std::string name = owner->Get(Value(BH_ID("name"))).GetString();
      r.output += "\t<input type=\"hidden\" name=\"form_key\" value=\"";
      r.output += EscapeMarkupAttribute(Base32Encode(Sha3_256(name)));
      r.output += "\"/>\n";
    }
  }
  r.block_stack.push_back({"form", BreakTrimmingCloser("\n</form></div>\n"), !get.empty()});
  r.line_start = static_cast<int64_t>(r.output.size());
}

void WriteSpacer(MarkupRenderer& r, std::string_view before, const MarkupTag& tag, std::string_view after) {
  r.output += before;
  r.output += EscapeMarkupAttribute(SanitizeMarkupCssValue(tag.mainValue));
  r.output += after;
}

}  // namespace

void PushListBlock(MarkupRenderer& r, size_t itemCount, MarkupValueGetter savedGetValue,
                   std::function<void(MarkupRenderer&, size_t)> selectItem) {
  struct ListState {
    size_t index = 0;
    size_t count = 0;
    size_t blockStart = 0;
    size_t blockEnd = 0;
    MarkupValueGetter saved;
    std::function<void(MarkupRenderer&, size_t)> select;
  };
  auto state = std::make_shared<ListState>();
  state->count = itemCount;
  state->blockStart = PassOf(r).cursor;
  state->blockEnd = PassOf(r).end;
  state->saved = std::move(savedGetValue);
  state->select = std::move(selectItem);
  r.block_stack.push_back({"list", [state](MarkupRenderer& q) {
                             if (++state->index < state->count && PassOf(q).list_repeats_left > 0) {
                               --PassOf(q).list_repeats_left;
                               PassOf(q).cursor = state->blockStart;
                               PassOf(q).end = state->blockEnd;
                               if ((q.output.empty() || q.output.back() == '\n') && PassOf(q).cursor < PassOf(q).end &&
                                   PassOf(q).source[PassOf(q).cursor] == '\n') {
                                 ++PassOf(q).cursor;
                               }
                               if (state->select) state->select(q, state->index);
                               return true;
                             }
                             q.callbacks.GetValue = std::move(state->saved);
                             q.line_start = static_cast<int64_t>(q.output.size());
                             return false;
                           }});
}

void PushSpanBlock(MarkupRenderer& r) {
  r.block_stack.push_back({"span", [](MarkupRenderer& q) {
                             q.output += "</span>";
                             return false;
                           }});
}

void PushBoxBlock(MarkupRenderer& r, BoxLineFeeds lineFeeds) {
  r.block_stack.push_back({"box", [lineFeeds](MarkupRenderer& q) {
                             q.output += lineFeeds == BoxLineFeeds::Around ? "\n</div>\n" : "</div>";
                             return false;
                           }});
}

void PushColumnBlock(MarkupRenderer& r) {
  r.block_stack.push_back({"column", [](MarkupRenderer& q) {
                             RemoveTrailingBreak(q.output);
                             q.output += "\n</div></div>\n";
                             q.line_start = static_cast<int64_t>(q.output.size());
                             PassOf(q).columns_closing = true;
                             q.column_open = false;
                             return false;
                           }});
}

bool RemoveTrailingBreak(std::string& output) {
  if (!output.ends_with(kBreak)) return false;
  output.resize(output.size() - kBreak.size());
  return true;
}

void HandleBlockTag(const MarkupRendererPtr& self, MarkupTag& tag) {
  MarkupRenderer& r = *self;
  MarkupPassState& pass = PassOf(r);
  const std::string& n = tag.lowerName;
  if (n == "vspace" || n == "hspace") {
    if (tag.closing) return;
    if (n == "vspace") {
      WriteSpacer(r, "\n<div style=\"height:", tag, ";\"></div>\n");
    } else {
      WriteSpacer(r, "<div style=\"display:inline-block;width:", tag, ";\"></div>");
    }
    return;
  }
  if (n == "quote") {
    if (tag.closing) {
      CloseBlocks(r, "quote");
    } else if (!tag.selfClosing) {
      OpenQuote(r, tag);
    }
    return;
  }
  const bool known = n == "indent" || n == "center" || n == "right" || n == "left" || n == "vcenter" ||
                     n == "noscript" || n == "form" || n == "foldemptyline";
  if (!known || tag.selfClosing || pass.quote_depth > 0) return;
  if (tag.closing) {
    if (n == "form" && pass.nested_forms > 0) {
      --pass.nested_forms;
      return;
    }
    CloseBlocks(r, n);
    return;
  }
  if (n == "indent") {
    OpenBlock(r, "\n<div style=\"text-align:left;margin-left:2em;\">\n", "indent", BreakTrimmingCloser("\n</div>\n"));
  } else if (n == "center" || n == "right" || n == "left") {
    OpenBlock(r, "\n<div style=\"text-align:" + n + ";\">\n", n, BreakTrimmingCloser("\n</div>\n"));
  } else if (n == "vcenter") {
    OpenBlock(r,
              "<div style=\"height:100%;vertical-align:middle;display:inline-block;\"></div>"
              "<div style=\"vertical-align:middle;display:inline-block;\">",
              "vcenter", BreakTrimmingCloser("</div>"));
  } else if (n == "noscript") {
    FinishColumnCell(r);
    ResetInlineStyles(r);
    r.output += "<noscript>";
    r.block_stack.push_back({"noscript", [](MarkupRenderer& q) {
                               q.output += "</noscript>";
                               return false;
                             }});
  } else if (n == "form") {
    OpenForm(r, tag);
  } else if (n == "foldemptyline") {
    if ((r.output.empty() || r.output.back() == '\n') && pass.cursor < pass.end && pass.source[pass.cursor] == '\n') ++pass.cursor;
  }
}

void CloseBlocks(MarkupRenderer& r, std::string_view name) {
  FinishColumnCell(r);
  ResetInlineStyles(r);
  size_t stop = 0;  // close down to and including this index
  if (!name.empty()) {
    size_t i = r.block_stack.size();
    while (i > 0 && r.block_stack[i - 1].name != name) --i;
    if (i == 0) return;
    stop = i - 1;
  }
  while (r.block_stack.size() > stop) {
    MarkupBlock& top = r.block_stack.back();
    const bool keep = top.closer ? top.closer(r) : false;
    if (keep) return;
    r.block_stack.pop_back();
  }
}

void FinishColumnCell(MarkupRenderer& r) {
  MarkupPassState& pass = PassOf(r);
  if (!pass.columns_closing) return;
  pass.columns_closing = false;
  r.output += "</div></div>\n";
  pass.last_block_end = static_cast<int64_t>(r.output.size());
  r.columns_open = false;
  if (pass.nested_column_runs > 0) {
    --pass.nested_column_runs;
    r.column_open = true;
    r.columns_open = true;
  }
}

namespace {

std::string FontSizeDeclaration(int32_t size) {
  switch (size) {
    case 0: case 6: case 7: case -6: case -7: return {};
    case 1: return "font-size:1.22em;";
    case 2: return "font-size:1.46em;";
    case 3: return "font-size:2.1em;";
    case 4: return "font-size:2.8em;";
    case 5: return "font-size:3.6em;";
    case -1: return "font-size:0.85em;";
    case -2: return "font-size:0.77em;";
    case -3: return "font-size:0.65em;";
    case -4: return "font-size:0.52em;";
    case -5: return "font-size:0.4em;";
    default: break;
  }
  int64_t percent = static_cast<int64_t>(size) + 100;
  if (size > 7 && percent > 3000) percent = 3000;
  if (size < -99) percent = 1;
  return "font-size:" + std::to_string(percent) + "%;";
}

}  // namespace

void RenderStyledSpan(MarkupRenderer& r) {
  MarkupPassState& pass = PassOf(r);
  if (r.style_span_open) {
    if (r.output.size() == pass.style_span_content) {
      r.output.resize(pass.style_span_start);
    } else {
      r.output += "</span>";
    }
    r.style_span_open = false;
  }
  const bool active = pass.preformatted || pass.bold || pass.italic || pass.strike || pass.underline ||
                      !FontSizeDeclaration(pass.font_size).empty() || !r.text_color.empty() ||
                      !r.background_color.empty() || !pass.text_shadow.empty();
  if (!active) return;
  pass.style_span_start = r.output.size();
  r.output += "<span style=\"";
  r.output += EscapeMarkupAttribute(FontSizeDeclaration(pass.font_size));
  if (pass.preformatted) r.output += "white-space:pre;";
  if (pass.bold) r.output += "font-weight:bold;";
  if (pass.italic) r.output += "font-style:italic;";
  if (pass.strike) r.output += "text-decoration:line-through;";
  if (pass.underline) r.output += "text-decoration:underline;";
  if (!r.text_color.empty()) r.output += EscapeMarkupAttribute("color:" + r.text_color + ";");
  if (!r.background_color.empty()) r.output += EscapeMarkupAttribute("background-color:" + r.background_color + ";");
  if (!pass.text_shadow.empty()) r.output += EscapeMarkupAttribute("text-shadow:" + pass.text_shadow + ";");
  r.output += "\">";
  pass.style_span_content = r.output.size();
  r.style_span_open = true;
}

void ResetInlineStyles(MarkupRenderer& r) {
  MarkupPassState& pass = PassOf(r);
  pass.preformatted = pass.bold = pass.italic = pass.strike = pass.underline = false;
  pass.font_size = 0;
  r.text_color.clear();
  r.background_color.clear();
  pass.text_shadow.clear();
  RenderStyledSpan(r);
  if (r.in_link) {
    r.in_link = false;
    r.output += "</a>";
  }
}

}  // namespace bh
