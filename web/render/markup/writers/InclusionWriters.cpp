#include "web/render/markup/writers/InclusionWriters.h"

#include <iterator>
#include <memory>

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/url/PercentEncoding.h"
#include "core/object/HashName.h"
#include "core/object/IMsg.h"
#include "core/registry/ServiceSlots.h"
#include "web/front/RequestPath.h"
#include "web/render/markup/MarkupSeams.h"
#include "web/render/markup/MarkupText.h"
#include "web/render/markup/writers/AttributeSanitizers.h"
#include "web/render/markup/writers/WriterSupport.h"
#include "web/render/templates/RenderTemplateText.h"
#include "web/site/pagedb/IPageDB.h"

namespace bh {

namespace {

constexpr uint32_t kMaxQueryResults = 500;

std::string ElementAttr(const MarkupRenderer& r, std::string_view key) {
  return r.element_attrs.GetByName(key).GetString();
}

void MarkLineStartHere(MarkupRenderer& r) {
  if (r.output.empty() || r.output.back() == '\n') r.line_start = static_cast<int64_t>(r.output.size());
}

// ---- output ----------------------------------------------------------------

// The rest of an output value: plain parts are the page's own HTML, each
// expression between 0x02 and 0x03 is rendered and can only yield a short
// CSS-like token.
struct OutputPieces {
  std::string text;
  size_t at = 0;
};

void WriteOutputPieces(const MarkupRendererPtr& self, std::shared_ptr<OutputPieces> pieces) {
  MarkupRenderer& r = *self;
  const std::string& text = pieces->text;
  size_t open = text.find('\x02', pieces->at);
  if (open == std::string::npos) open = text.size();
  r.output.append(text, pieces->at, open - pieces->at);
  pieces->at = std::min(open + 1, text.size());
  if (pieces->at >= text.size()) {
    RenderMarkup(self);
    return;
  }
  size_t close = text.find('\x03', pieces->at);
  if (close == std::string::npos) close = text.size();
  const std::string expression = text.substr(pieces->at, close - pieces->at);
  pieces->at = std::min(close + 1, text.size());
  PendingHandle handle = ExpandMarkupTemplate(expression, r.callbacks, [self, pieces](std::string result) {
    self->Answered();
    self->output += EscapeMarkupAttribute(SanitizeMarkupCssValue(result));
    WriteOutputPieces(self, pieces);
  });
  r.Await(std::move(handle));
}

// ---- mirror ----------------------------------------------------------------

void GiveBackInclusion(MarkupRenderer& r) {
  r.Answered();
  if (r.callbacks.inclusionCounter > 0) --r.callbacks.inclusionCounter;
}

// The page itself, with `rest` (its '/' at both ends removed) below it.
std::string BelowPage(const std::vector<std::string>& pagePath, std::string_view rest) {
  return PageRelativePath(pagePath, TrimChar(rest, '/'));
}

// ---- queries ---------------------------------------------------------------

uint32_t CountAttribute(const MarkupRenderer& r, std::string_view key, std::string_view fallback) {
  const Value* v = r.element_attrs.FindByName(key);
  const uint32_t n = ParseUInt(v ? std::string_view(v->GetString()) : fallback);
  return std::min(n, kMaxQueryResults);
}

std::string ResponseName(const MarkupRenderer& r) {
  const Value& output = r.element_attrs.GetByName("output");
  return output.IsTrue() ? "response_" + output.GetString() : std::string("response");
}

// The page's full path, the host first; only an answer given at once counts.
StringList FullPathWithHost(MarkupRenderer& r) {
  return AskPageAtOnce(r, "this_proc_full_path_with_host").GetStringList();
}

// A page in a user's home searches that home; any other searches the site
// without the users' homes.
void QueryScopes(const StringList& path, StringList& include, StringList& exclude) {
  if (path.size() > 2 && path[1] == "users") {
    include = {path[0], path[1], path[2]};
    exclude.clear();
  } else {
    include = {path[0]};
    exclude = {path[0], "users"};
  }
}

void Publish(MarkupRenderer& r, const std::string& name, ValueList found) {
  r.callbacks.SetVariable(name, found.empty() ? Value() : Value(std::move(found)));
}

void RunTagMatchQuery(const MarkupRendererPtr& self, const std::string& tags) {
  MarkupRenderer& r = *self;
  r.Answered();
  const uint32_t count = CountAttribute(r, "count", "80");
  const uint32_t offset = CountAttribute(r, "offset", "0");
  const std::string name = ResponseName(r);
  const StringList path = FullPathWithHost(r);
  DropMarkupElement(r);
  if (!path.empty()) {
    StringList include, exclude;
    QueryScopes(path, include, exclude);
    ValueList found;
    if (IPageDB* db = CastTo<IPageDB>(GetSiteContentService().Get())) {
      found = db->QueryByTags(include, exclude, path, tags, offset, count);
    }
    Publish(r, name, std::move(found));
  }
  RenderMarkup(self);
}

void RunRecommendQuery(MarkupRenderer& r) {
  const uint32_t count = CountAttribute(r, "count", "5");
  const uint32_t offset = CountAttribute(r, "offset", "0");
  const std::string name = ResponseName(r);
  const StringList path = FullPathWithHost(r);
  DropMarkupElement(r);
  if (path.empty()) return;
  StringList include, exclude;
  QueryScopes(path, include, exclude);
  ValueList history;
  if (InterfacePtr<IMsg> owner{r.callbacks.owner}) {
    Value answer = owner->Handle(Value(BH_ID("get_tag_history")), Value(int32_t(0)));
    if (answer.Type() == ValueType::List) history = answer.MoveOutList();
  }
  ValueList found;
  if (IPageDB* db = CastTo<IPageDB>(GetSiteContentService().Get())) {
    found = db->RelatedPages(include, exclude, path, "standard", history, offset, count);
  }
  Publish(r, name, std::move(found));
}

// ---- source ----------------------------------------------------------------

// The handle of whichever of the two requests of one look-up is under way.
struct LookupSlot {
  CancelCallable current;
};

CancelCallable SourceValueLookup(const decltype(CallbackSet::GetValue)& outer, const std::string& prefix,
                                 std::string_view name, TemplateValueCompletion completion) {
  auto slot = std::make_shared<LookupSlot>();
  auto done = std::make_shared<TemplateValueCompletion>(std::move(completion));
  const std::string plain(name);
  CancelCallable first = outer(prefix + ":" + plain, [outer, slot, done, plain](Value answer) {
    slot->current = nullptr;
    if (!answer.IsEmpty()) {
      (*done)(std::move(answer));
      return;
    }
    CancelCallable second = outer(plain, [done](Value v) { (*done)(std::move(v)); });
    if (second) slot->current = std::move(second);
  });
  if (first) slot->current = std::move(first);
  if (!slot->current) return nullptr;
  return [slot] {
    CancelCallable cancel = std::move(slot->current);
    slot->current = nullptr;
    if (cancel) cancel();
  };
}

}  // namespace

bool EndsMarkupBlock(std::string_view html) {
  size_t end = html.size();
  while (end > 0 && static_cast<unsigned char>(html[end - 1]) < 0x21) --end;
  return end == 0 || html.substr(0, end).ends_with("</div>");
}

std::string ResolveMirrorPath(std::string path, const std::vector<std::string>& pagePath,
                              const std::function<std::string()>& home) {
  path = EncodeUri(path);
  if (StripPrefixIfPresent(path, "~/")) path = home() + "/" + path;
  if (StripPrefixIfPresent(path, "./")) return BelowPage(pagePath, path);
  if (path.starts_with('/')) return path;
  if (IsUserHomePage(pagePath)) return BelowPage(pagePath, path);
  std::vector<std::string> pieces = EncodeUriComponents(
      std::vector<std::string>(pagePath.begin(), pagePath.empty() ? pagePath.end() : pagePath.end() - 1));
  for (std::string& piece : SplitString(TrimChar(path, '/'), '/')) pieces.push_back(std::move(piece));
  return "/" + JoinStrings(pieces, '/');
}

void FinishTemplateBlock(const MarkupRendererPtr& self, std::string html) {
  MarkupRenderer& r = *self;
  r.Answered();
  r.output += html;
  DropMarkupElement(r);
  if (EndsMarkupBlock(html)) r.line_start = static_cast<int64_t>(r.output.size());
  RenderMarkup(self);
}

void StartOutputElement(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  const std::string suffix = MarkupTrim(ElementAttr(r, "output"));
  const std::string name = suffix.empty() ? std::string("output") : "output_" + suffix;
  DropMarkupElement(r);
  PendingHandle handle = r.callbacks.GetValue(name, [self](Value answer) {
    self->Answered();
    auto pieces = std::make_shared<OutputPieces>();
    pieces->text = answer.GetString();
    WriteOutputPieces(self, std::move(pieces));
  });
  r.Await(std::move(handle));
}

void StartMirrorElement(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  std::string written = ElementAttr(r, "mirror");
  if (written.empty()) written = r.element_text;
  DropMarkupElement(r);
  if (written.empty()) return;
  const std::string path = ResolveMirrorPath(written, r.page_path, [&r] {
    return StringAnswer(AskPageAtOnce(r, "page_user_home_link"));
  });
  const RequestPath request(path);
  if (!request.IsValidPagePath()) return;
  // The opener answers as the page view does: a page the visitor may not
  // read is refused, and nothing of it is written.
  const PageOpener& opener = GetPageOpener();
  if (!opener || r.callbacks.inclusionCounter > kMaxMarkupInclusionDepth || !ChargeInclusion(r)) return;
  ++r.callbacks.inclusionCounter;
  auto abandon = [self] {
    GiveBackInclusion(*self);
    RenderMarkup(self);
  };
  PageOpenOutcomes outcomes;
  outcomes.refused = abandon;
  outcomes.refusedOther = abandon;
  outcomes.failed = abandon;
  outcomes.invalidPath = abandon;
  // What the included page collected belongs to this render's report too.
  outcomes.collected = [self](ValueList values) {
    std::move(values.begin(), values.end(), std::back_inserter(self->collected));
  };
  outcomes.content = [self](std::string html) {
    MarkupRenderer& q = *self;
    GiveBackInclusion(q);
    q.output += html;
    if (EndsMarkupBlock(html)) q.line_start = static_cast<int64_t>(q.output.size());
    RenderMarkup(self);
  };
  PendingHandle handle = opener(path, r.callbacks, std::move(outcomes));
  r.Await(std::move(handle));
}

void StartQueryElement(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  MarkLineStartHere(r);
  const Value& query = r.element_attrs.GetByName("query");
  const std::string kind = query.Type() == ValueType::String ? query.GetString() : std::string();
  if (kind == "match_tags") {
    PendingHandle handle = ExpandMarkupTemplate(ElementAttr(r, "tags"), r.callbacks,
                                                [self](std::string tags) { RunTagMatchQuery(self, tags); });
    r.Await(std::move(handle));
  } else if (kind == "recommend") {
    RunRecommendQuery(r);
  } else {
    DropMarkupElement(r);
  }
}

void StartSourceElement(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  std::string text = std::move(r.element_text);
  if ((r.output.empty() || r.output.back() == '\n') && text.starts_with('\n')) text.erase(0, 1);
  if (text.ends_with('\n')) text.pop_back();
  // Each level of sources doubles the requests of a look-up and renders
  // what is left of the text again: their nesting is bounded.
  if (r.callbacks.sourceDepth >= kMaxSourceDepth || !ChargeInclusion(r)) {
    DropMarkupElement(r);
    return;
  }
  CallbackSet callbacks = r.callbacks;
  ++callbacks.sourceDepth;
  callbacks.GetValue = [outer = r.callbacks.GetValue, prefix = ElementAttr(r, "source")](
                           std::string_view name, TemplateValueCompletion completion) {
    return SourceValueLookup(outer, prefix, name, std::move(completion));
  };
  DropMarkupElement(r);
  r.Await(CreateMarkupRenderer(text, callbacks, r.page_path, r.report_to_owner, r.classify_link,
                                   r.is_tag_allowed, r.custom_tag_hook, [self](std::string html, ValueList) {
                                     MarkupRenderer& q = *self;
                                     q.Answered();
                                     q.output += html;
                                     RenderMarkup(self);
                                   }));
}

}  // namespace bh
