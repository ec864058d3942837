#include "web/feeds/FeedItems.h"

#include <algorithm>
#include <memory>
#include <string>

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/text/Utf8.h"
#include "base/url/Url.h"
#include "core/object/HashName.h"
#include "web/front/RequestPath.h"
#include "web/render/markup/MarkupText.h"
#include "web/render/markup/writers/MarkupWriters.h"
#include "web/render/markup/writers/TemplateElements.h"
#include "web/render/markup/writers/WriterSupport.h"
#include "web/site/RecordText.h"

namespace bh {

namespace {

bool IsBlankLine(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

// The next block of `text` from `at`: lines up to a blank line or the end.
std::string_view NextBlock(std::string_view text, size_t& at) {
  const size_t start = at;
  size_t blockEnd = at;
  while (at < text.size()) {
    size_t lineEnd = at;
    while (lineEnd < text.size() && text[lineEnd] != '\n' && text[lineEnd] != '\r') ++lineEnd;
    const std::string_view line = text.substr(at, lineEnd - at);
    size_t next = lineEnd;
    if (next < text.size()) next += (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
    at = next;
    if (IsBlankLine(line)) break;
    blockEnd = lineEnd;
  }
  return TrimBlankBytes(text.substr(start, blockEnd - start));
}

// The author an item's address names: /users/<name>/... or /@name, /~name.
std::string AuthorFromPath(const std::string& path) {
  const RequestPath parsed{std::string_view(path)};
  std::string author;
  if (parsed.segments.size() >= 2 && parsed.segments[0] == "users") {
    author = parsed.segments[1];
  } else if (!parsed.segments.empty() && !parsed.segments[0].empty() &&
             (parsed.segments[0][0] == '@' || parsed.segments[0][0] == '~')) {
    author = parsed.segments[0].substr(1);
  }
  if (author.empty()) return author;
  author = SanitizeControlChars(author, LineBreaks::Replace, 4);
  if (author.size() > 64) author.resize(64);
  return author;
}

uint32_t ItemLimit(const MarkupRenderer& r, std::string_view key, uint32_t fallback) {
  const uint32_t n = ParseUInt(AttributeText(r, key));
  if (n == 0) return fallback;
  return std::min<uint32_t>(n, 10000);
}

// The items element joins the writers that InstallMarkupWriters installs.
const MarkupElementRegistration kItemsElement("items", StartItemsElement);

}  // namespace

bool IsAllowedItemLink(const MarkupRenderer& r, std::string_view link) {
  for (const std::string& protocol : r.link_protocols) {
    if (StartsWithNoCase(TextSpan(link), protocol)) return true;
  }
  return false;
}

bool IsAllowedItemPicture(std::string_view source) {
  if (StartsWithNoCase(TextSpan(source), "http://") || StartsWithNoCase(TextSpan(source), "https://")) {
    return source.find_first_of("\\\"'<> \t\r\n") == std::string_view::npos;
  }
  return source.starts_with('/') && KeepOnSite(std::string(source)) == source;
}

void StartItemsElement(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  const uint32_t feedLimit = ItemLimit(r, "feed", 40);
  const uint32_t displayLimit = ItemLimit(r, "disp", 25);
  const size_t larger = std::max(feedLimit, displayLimit);
  const std::string text = r.element_text;
  const std::string_view body = TrimBlankBytes(std::string_view(text));
  ValueList items;
  size_t at = 0;
  while (items.size() < larger && at < body.size()) {
    const std::string_view block = NextBlock(body, at);
    if (block.empty()) continue;
    PropertyMap m = ParseRecordText(block);
    const Value* feed = m.FindByName("feed");
    if (!feed || !feed->IsTrue()) feed = m.FindByName("privfeed");
    if (feed && feed->IsTrue()) {
      r.item_lists.Set(Value(feed->GetString()), Value(m));
      continue;
    }
    if (!m.GetByName("title").IsTrue() || !m.GetByName("link").IsTrue()) continue;
    const std::string disabled = m.GetByName("disabled").GetString();
    if (disabled == "true" || ParseUInt(disabled) != 0) continue;
    // A feed's item address and picture come from another site: they pass
    // the same scheme check as a link written in the text before a template
    // can put them into an href or src.
    const std::string link = MarkupTrim(m.GetByName("link").GetString());
    if (!IsAllowedItemLink(r, link)) continue;
    m.SetByName("link", Value(link));
    if (const Value* img = m.FindByName("img"); img && !IsAllowedItemPicture(MarkupTrim(img->GetString()))) {
      m.Erase(Value("img"));
    }
    const Url url = ParseUrl(link);
    m.SetByName("link_domain", Value(url.host));
    if (!m.GetByName("author").IsTrue()) {
      std::string author = AuthorFromPath(url.path);
      if (!author.empty()) m.SetByName("author", Value(std::move(author)));
    }
    items.push_back(Value(std::move(m)));
  }
  PropertyMap report = r.element_attrs;
  report.SetById(HashName("items"),
                 Value(ValueList(items.begin(), items.begin() + std::min<size_t>(items.size(), feedLimit))));
  r.collected.push_back(Value(std::move(report)));
  if (items.size() > displayLimit) items.resize(displayLimit);

  std::string style = SafeStyle(r);
  if (style.empty()) style = "default";
  std::string templateText = SiteTemplateText(r, "items_" + style + ".html");
  if (templateText.empty()) templateText = SiteTemplateText(r, "items.html");
  auto shown = std::make_shared<const Value>(Value(std::move(items)));
  RenderThroughTemplate(self, std::move(templateText),
                        [self, shown, style](std::string_view name, TemplateValueCompletion done) {
                          static constexpr std::string_view kItemFields[] = {
                              "img", "link_domain", "link", "title", "desc", "tags", "time", "author"};
                          if (name == "items") {
                            done(*shown);
                          } else if (name == "style") {
                            done(Value(style));
                          } else if (std::find(std::begin(kItemFields), std::end(kItemFields), name) !=
                                     std::end(kItemFields)) {
                            done(Value());
                          } else {
                            return AskPageThenAttribute(self, name, true, std::move(done));
                          }
                          return PendingHandle();
                        });
}

}  // namespace bh
