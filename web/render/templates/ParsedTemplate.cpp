#include "web/render/templates/ParsedTemplate.h"
#include "base/text/TextCutting.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace bh {
namespace {

// A rendering never runs deeper than this many nested levels, so blocks
// nested deeper than that would only ever render as empty text; values
// nested deeper in their names count as unclosed. The bound also keeps the
// scan for a value's end short whatever the text.
constexpr uint32_t kMaxParseDepth = 131;

// Cache limits: past either, the cache starts over.
constexpr size_t kMaxCachedTexts = 4096;
constexpr size_t kMaxCachedBytes = 32u << 20;

bool StartsWithAt(std::string_view text, size_t pos, std::string_view word) {
  return text.size() - pos >= word.size() && text.compare(pos, word.size(), word) == 0;
}

struct Directive {
  std::string_view word;
  TemplateStepKind kind;
};

class Parser {
 public:
  Parser(std::string_view text, TemplateMode mode, uint32_t depth) : text_(text), depth_(depth) {
    out_->mode = mode;
  }

  std::shared_ptr<ParsedTemplate> Parse() {
    if (depth_ > kMaxParseDepth) return out_;
    if (out_->mode == TemplateMode::Full) {
      ParseFull();
    } else {
      ParseValuesOnly();
    }
    return out_;
  }

 private:
  void AppendText(std::string_view s) {
    if (s.empty()) return;
    if (out_->steps.empty() || out_->steps.back().kind != TemplateStepKind::Text) {
      out_->steps.emplace_back();
    }
    out_->steps.back().text.append(s);
  }
  void AppendByte(char c) { AppendText(std::string_view(&c, 1)); }
  TemplateStep& Add(TemplateStepKind kind) {
    out_->steps.emplace_back();
    out_->steps.back().kind = kind;
    return out_->steps.back();
  }
  ParsedTemplatePtr Sub(std::string_view text, TemplateMode mode) const {
    return Parser(text, mode, depth_ + 1).Parse();
  }

  // Where the value opened by the "{{" ending just before `pos` closes: the
  // offset of its "}}", or npos when the text never closes it. The scan
  // reads "{{" and "}}" from left to right, an inner "{{" raising the count
  // and a "}}" lowering it. Read once over the whole text, that sequence of
  // braces pairs up like brackets; every value whose "{{" lies on that
  // sequence (all of them, in practice) is answered from the pairing, and
  // the rest by a bounded scan.
  size_t FindValueClose(size_t pos) {
    if (!paired_) PairBraces();
    const size_t open = pos - 2;
    auto it = std::lower_bound(openAt_.begin(), openAt_.end(), open);
    if (it != openAt_.end() && *it == open) return closeOf_[size_t(it - openAt_.begin())];
    return ScanValueClose(pos);
  }

  void PairBraces() {
    paired_ = true;
    std::vector<size_t> stack;
    for (size_t i = 0; i + 1 < text_.size();) {
      if (text_[i] == '{' && text_[i + 1] == '{') {
        stack.push_back(openAt_.size());
        openAt_.push_back(i);
        closeOf_.push_back(std::string_view::npos);
        i += 2;
      } else if (text_[i] == '}' && text_[i + 1] == '}') {
        closeAt_.push_back(i);
        if (!stack.empty()) {
          closeOf_[stack.back()] = i;
          stack.pop_back();
        }
        i += 2;
      } else {
        ++i;
      }
    }
  }

  size_t ScanValueClose(size_t pos) {
    uint32_t open = 1;
    for (;;) {
      auto c = std::lower_bound(closeAt_.begin(), closeAt_.end(), pos);
      auto o = std::lower_bound(openAt_.begin(), openAt_.end(), pos);
      if (c == closeAt_.end()) return std::string_view::npos;
      if (o != openAt_.end() && *o < *c) {
        if (++open > kMaxParseDepth) return std::string_view::npos;
        pos = *o + 2;
      } else {
        if (--open == 0) return *c;
        pos = *c + 2;
      }
    }
  }

  // At "{{" at pos_: adds the value step and moves past it. An unclosed
  // "{{" is copied as text, so that a stray pair of braces cannot swallow
  // the rest of a page.
  void ParseValue() {
    const size_t start = pos_ + 2;
    const size_t close = FindValueClose(start);
    if (close == std::string_view::npos) {
      AppendText("{{");
      pos_ = start;
      return;
    }
    std::string_view content = text_.substr(start, close - start);
    pos_ = close + 2;
    TemplateStep& step = Add(TemplateStepKind::Value);
    const size_t bang = content.find('!');
    if (bang != std::string_view::npos) {
      step.filter = FilterFromWord(content.substr(0, bang), out_->mode);
      content.remove_prefix(bang + 1);
    }
    if (content.find("{{") != std::string_view::npos) {
      step.first = Sub(content, TemplateMode::ValuesOnly);
    } else {
      step.text.assign(content);
    }
  }

  void ParseValuesOnly() {
    while (pos_ < text_.size()) {
      const size_t brace = text_.find("{{", pos_);
      if (brace == std::string_view::npos) {
        AppendText(text_.substr(pos_));
        return;
      }
      AppendText(text_.substr(pos_, brace - pos_));
      pos_ = brace;
      ParseValue();
    }
  }

  // The argument after a directive word that ends at `from`: trimmed, up to
  // the next "-->"; pos_ moves past that "-->" (to the end without one).
  std::string_view TakeArgument(size_t from) {
    const size_t end = text_.find("-->", from);
    if (end == std::string_view::npos) {
      pos_ = text_.size();
      return TrimBlankBytes(text_.substr(from));
    }
    pos_ = end + 3;
    return TrimBlankBytes(text_.substr(from, end - from));
  }
  // The block from pos_ to `endWord` + key + "-->"; pos_ moves past the
  // marker (to the end without one).
  std::string_view TakeBlock(std::string_view endWord, std::string_view key) {
    std::string marker;
    marker.reserve(endWord.size() + key.size() + 3);
    marker.append(endWord).append(key).append("-->");
    const size_t from = pos_;
    const size_t at = text_.find(marker, from);
    if (at == std::string_view::npos) {
      pos_ = text_.size();
      return text_.substr(from);
    }
    pos_ = at + marker.size();
    return text_.substr(from, at - from);
  }

  void ParseCond(std::string_view cond) {
    const size_t eq = cond.find('=');
    const std::string_view name = cond.substr(0, eq);
    const std::string_view block = TakeBlock("<!--cond_end ", name);
    TemplateStep& step = Add(TemplateStepKind::Cond);
    step.text.assign(name);
    if (eq != std::string_view::npos) {
      std::string_view compare = cond.substr(eq + 1);
      if (compare.starts_with("!!")) {
        step.test = CondTest::Present;
      } else if (compare.starts_with("!")) {
        step.test = CondTest::NotEqual;
        step.text2.assign(compare.substr(1));
      } else {
        step.test = CondTest::Equal;
        step.text2.assign(compare);
      }
    }
    std::string elseMarker = "<!--cond_else ";
    elseMarker.append(name).append("-->");
    const size_t split = block.find(elseMarker);
    if (split == std::string_view::npos) {
      step.first = Sub(block, TemplateMode::Full);
    } else {
      step.first = Sub(block.substr(0, split), TemplateMode::Full);
      step.second = Sub(block.substr(split + elseMarker.size()), TemplateMode::Full);
    }
  }

  void ParseList(std::string_view list) {
    const std::string_view block = TakeBlock("<!--list_end ", list);
    if (block.empty()) return;  // no parts: nothing to look up or render
    TemplateStep& step = Add(TemplateStepKind::List);
    step.reverse = list.starts_with("!");
    step.text.assign(step.reverse ? list.substr(1) : list);
    std::string next = "<!--list_next ";
    next.append(list).append("-->");
    size_t from = 0;
    for (;;) {
      const size_t at = block.find(next, from);
      if (at == std::string_view::npos) {
        step.parts.push_back(Sub(block.substr(from), TemplateMode::Full));
        break;
      }
      step.parts.push_back(Sub(block.substr(from, at - from), TemplateMode::Full));
      from = at + next.size();
    }
  }

  // Tries the directives at the "<" at pos_; false when none matches.
  bool ParseDirective() {
    if (!StartsWithAt(text_, pos_, "<!--")) return false;
    const size_t p = pos_;
    auto word = [&](std::string_view w) { return StartsWithAt(text_, p, w); };
    if (word("<!--include ")) {
      Add(TemplateStepKind::Include).text.assign(TakeArgument(p + 12));
    } else if (word("<!--clean_start-->")) {
      clean_ = true;
      pos_ = p + 18;
    } else if (word("<!--clean_end-->")) {
      clean_ = false;
      pos_ = p + 16;
    } else if (word("<!--nop ") || word("<!--nop-->")) {
      TakeArgument(p + 7);
    } else if (word("<!--include_escaped ")) {
      Add(TemplateStepKind::IncludeEscaped).text.assign(TakeArgument(p + 20));
    } else if (word("<!--denied_content ") || word("<!--denied_content-->")) {
      const std::string_view arg = TakeArgument(p + 18);
      Add(TemplateStepKind::DeniedContent).first = Sub(arg, TemplateMode::ValuesOnly);
    } else if (word("<!--page_content ")) {
      const std::string_view arg = TakeArgument(p + 17);
      Add(TemplateStepKind::PageContent).first = Sub(arg, TemplateMode::ValuesOnly);
    } else if (word("<!--cond_start ")) {
      ParseCond(TakeArgument(p + 15));
    } else if (word("<!--set ")) {
      const std::string_view arg = TakeArgument(p + 8);
      const size_t eq = arg.find('=');
      TemplateStep& step = Add(TemplateStepKind::Set);
      step.text.assign(arg.substr(0, eq));
      if (eq != std::string_view::npos) step.text2.assign(TrimBlankBytes(arg.substr(eq + 1)));
    } else if (word("<!--set_multiline_start ")) {
      const std::string_view name = TakeArgument(p + 24);
      const std::string_view block = TakeBlock("<!--set_multiline_end ", name);
      TemplateStep& step = Add(TemplateStepKind::SetMultiline);
      step.text.assign(name);
      step.text2.assign(TrimBlankBytes(block));
    } else if (word("<!--set_processed_start ")) {
      const std::string_view name = TakeArgument(p + 24);
      const std::string_view block = TakeBlock("<!--set_processed_end ", name);
      TemplateStep& step = Add(TemplateStepKind::SetProcessed);
      step.text.assign(name);
      step.first = Sub(TrimBlankBytes(block), TemplateMode::Full);
    } else if (word("<!--source_start ")) {
      const std::string_view name = TakeArgument(p + 17);
      const std::string_view block = TakeBlock("<!--source_end ", name);
      TemplateStep& step = Add(TemplateStepKind::Source);
      step.text.assign(name);
      step.first = Sub(TrimBlankBytes(block), TemplateMode::Full);
    } else if (word("<!--list_start ")) {
      ParseList(TakeArgument(p + 15));
    } else {
      return false;
    }
    return true;
  }

  void ParseFull() {
    while (pos_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '{' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '{') {
        ParseValue();
        continue;
      }
      if (c == '<' && ParseDirective()) continue;
      ++pos_;
      if (c == '\n') {
        if (clean_) {
          Add(TemplateStepKind::CleanLineFeed);
        } else {
          AppendByte('\n');
        }
      } else if (c >= 0x20 || c == '\t') {
        // Copy the run of plain bytes up to the next byte that needs a look.
        size_t end = pos_;
        while (end < text_.size()) {
          const unsigned char d = static_cast<unsigned char>(text_[end]);
          if (d < 0x20 || d == '{' || d == '<') break;
          ++end;
        }
        AppendText(text_.substr(pos_ - 1, end - pos_ + 1));
        pos_ = end;
      }
      // Other control bytes, carriage returns among them, are dropped.
    }
  }

  std::string_view text_;
  std::vector<size_t> openAt_, closeOf_, closeAt_;
  bool paired_ = false;
  size_t pos_ = 0;
  uint32_t depth_;
  bool clean_ = false;
  std::shared_ptr<ParsedTemplate> out_ = std::make_shared<ParsedTemplate>();
};

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};

struct TemplateCache {
  std::unordered_map<std::string, ParsedTemplatePtr, TextHash, std::equal_to<>> texts[2];
  size_t bytes = 0;
};

TemplateCache& Cache() {
  static TemplateCache cache;
  return cache;
}

}  // namespace

TemplateFilter FilterFromWord(std::string_view word, TemplateMode mode) {
  struct Entry {
    std::string_view word;
    TemplateFilter filter;
    bool valuesOnly;
  };
  static constexpr Entry kFilters[] = {
      {"html", TemplateFilter::Html, false},          {"textarea", TemplateFilter::Textarea, false},
      {"jssl", TemplateFilter::Jssl, false},          {"url", TemplateFilter::Url, true},
      {"urlseg", TemplateFilter::UrlSeg, true},       {"urldec", TemplateFilter::UrlDec, true},
      {"time", TemplateFilter::Time, true},           {"span", TemplateFilter::Span, true},
      {"spanshort", TemplateFilter::SpanShort, true}, {"spanlong", TemplateFilter::SpanLong, true},
      {"since", TemplateFilter::Since, true},         {"stime", TemplateFilter::STime, true},
      {"expand", TemplateFilter::Expand, true},       {"process", TemplateFilter::Process, false},
  };
  for (const Entry& e : kFilters) {
    if (e.word == word) {
      return mode == TemplateMode::Full || e.valuesOnly ? e.filter : TemplateFilter::Default;
    }
  }
  return TemplateFilter::Default;
}

ParsedTemplatePtr ParseTemplate(std::string_view text, TemplateMode mode) {
  return Parser(text, mode, 0).Parse();
}

ParsedTemplatePtr ParseTemplateCached(std::string_view text, TemplateMode mode) {
  TemplateCache& cache = Cache();
  auto& texts = cache.texts[mode == TemplateMode::Full ? 0 : 1];
  // Looked up by the bytes themselves: a changed file is a different key.
  if (auto it = texts.find(text); it != texts.end()) return it->second;
  ParsedTemplatePtr parsed = ParseTemplate(text, mode);
  if (texts.size() + 1 > kMaxCachedTexts || cache.bytes + text.size() > kMaxCachedBytes) {
    ClearTemplateCache();
  }
  if (text.size() <= kMaxCachedBytes / 4) {
    cache.bytes += text.size();
    texts.emplace(std::string(text), parsed);
  }
  return parsed;
}

size_t ClearTemplateCache() {
  TemplateCache& cache = Cache();
  const size_t n = cache.texts[0].size() + cache.texts[1].size();
  cache.texts[0].clear();
  cache.texts[1].clear();
  cache.bytes = 0;
  return n;
}

size_t TemplateCacheSize() { return Cache().texts[0].size() + Cache().texts[1].size(); }

}  // namespace bh
