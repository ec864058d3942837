#pragma once
// A template text read once into a list of steps. The processors run these
// steps instead of scanning the text again on every rendering; the parse of
// a text is kept (keyed by its bytes) while the text is unchanged.
//
// Two modes: the full language (values, directives, control-byte filtering,
// clean mode) and values only (values; every other byte copied). Blocks of
// directives are parsed into nested templates of the full language; names of
// values that themselves hold values, and the arguments of page_content and
// denied_content, into values-only templates.
//
// Parse results are immutable and shared; the cache is main-thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

enum class TemplateMode : uint8_t { Full, ValuesOnly };

enum class TemplateFilter : uint8_t {
  Default,
  Html,
  Textarea,
  Jssl,
  Url,
  UrlSeg,
  UrlDec,
  Time,
  Span,
  SpanShort,
  SpanLong,
  Since,
  STime,
  Expand,
  Process,
};

// The filter a word names in a mode; Default for an unknown word and for
// words that mode does not have.
TemplateFilter FilterFromWord(std::string_view word, TemplateMode mode);

enum class TemplateStepKind : uint8_t {
  Text,            // text: append
  CleanLineFeed,   // a line feed in clean mode
  Value,           // filter, name or nameTemplate
  Include,         // text: template name
  IncludeEscaped,  // text: template name
  DeniedContent,   // first: values-only path template (null clears)
  PageContent,     // first: values-only path template
  Cond,            // text: name, text2: comparison; first/second: parts
  Set,             // text: name, text2: value (empty: Empty value)
  SetMultiline,    // text: name, text2: the block
  SetProcessed,    // text: name, first: the block
  Source,          // text: map name, first: the block
  List,            // text: list name, reverse; parts
};

enum class CondTest : uint8_t { Truth, Equal, NotEqual, Present };

struct ParsedTemplate;
using ParsedTemplatePtr = std::shared_ptr<const ParsedTemplate>;

struct TemplateStep {
  TemplateStepKind kind = TemplateStepKind::Text;
  TemplateFilter filter = TemplateFilter::Default;
  CondTest test = CondTest::Truth;
  bool reverse = false;
  std::string text;
  std::string text2;
  ParsedTemplatePtr first;
  ParsedTemplatePtr second;
  std::vector<ParsedTemplatePtr> parts;
};

struct ParsedTemplate {
  TemplateMode mode = TemplateMode::Full;
  std::vector<TemplateStep> steps;
};

// Reads `text` in `mode`. Blocks nested deeper than a rendering could ever
// reach are kept as empty templates.
ParsedTemplatePtr ParseTemplate(std::string_view text, TemplateMode mode);
// The same through the cache of parsed texts.
ParsedTemplatePtr ParseTemplateCached(std::string_view text, TemplateMode mode);
// Test seam: forgets every cached parse; answers how many were kept.
size_t ClearTemplateCache();
size_t TemplateCacheSize();

}  // namespace bh
