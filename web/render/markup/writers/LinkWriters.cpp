#include "web/render/markup/writers/LinkWriters.h"

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/url/PercentEncoding.h"
#include "base/url/QueryString.h"
#include "base/url/Url.h"
#include "web/render/markup/MarkupText.h"
#include "web/render/markup/writers/WriterSupport.h"

namespace bh {

namespace {

constexpr std::string_view kHiddenLink = "<span class=\"disallowedlink\">(link not shown)</span>";

enum class LinkKind : uint8_t { Mode, External, Internal };

// A target after the classification: where it points and what it shows.
struct LinkPlan {
  LinkKind kind = LinkKind::Internal;
  int answer = 2;       // the place's policy for external links; 2 otherwise
  std::string target;   // mode and external: the target as rewritten
  std::string href;     // internal: the encoded address
  std::string text;     // the link text of the url element
};

struct LinkAttributes {
  std::string idText;     // `id="..." ` or empty
  std::string classText;  // " name" or empty
  std::string newWindow;  // ` target="_blank" ` or empty
};

bool StartsWithProtocol(const MarkupRenderer& r, std::string_view target) {
  for (const std::string& protocol : r.link_protocols) {
    if (StartsWithNoCase(TextSpan(target), protocol)) return true;
  }
  return false;
}

// "??": the current query with the written pairs set over it.
std::string MergeIntoCurrentQuery(MarkupRenderer& r, std::string_view pairs) {
  const Value answer = AskPageAtOnce(r, "this_proc_query");
  PropertyMap query = answer.Type() == ValueType::Map ? answer.GetMap() : PropertyMap();
  for (const auto& [name, value] : ParseQueryString(pairs)) query.Set(name, value);
  return BuildQueryString(query);
}

LinkPlan ClassifyTarget(MarkupRenderer& r, std::string target, bool encoded) {
  LinkPlan plan;
  if (target.starts_with('?')) {
    if (target.starts_with("??")) target = MergeIntoCurrentQuery(r, std::string_view(target).substr(2));
    plan.kind = LinkKind::Mode;
    plan.text = target;
    plan.target = std::move(target);
    return plan;
  }
  // "//host" names another host: it is an outside link under the place's
  // policy, never a path of this site.
  if (StartsWithProtocol(r, target) || IsOutsideReference(target)) {
    plan.kind = LinkKind::External;
    // A template value may not carry the visitor's values to another site:
    // an outside address is shown only as the author wrote it.
    plan.answer = encoded ? 0 : r.classify_link(target);
    plan.text = target;
    plan.target = std::move(target);
    return plan;
  }
  if (StripPrefixIfPresent(target, "~/")) {
    const std::string home = StringAnswer(AskPageAtOnce(r, "page_user_home_link"));
    target = home + "/" + (encoded ? target : EncodeUri(target));
    encoded = true;
  }
  plan.text = target;
  const bool dotSlash = StripPrefixIfPresent(target, "./");
  if (dotSlash || (!target.starts_with('/') && IsUserHomePage(r.page_path))) {
    plan.text = target;
    const std::string rest = TrimChar(target, '/');
    target = PageRelativePath(r.page_path, encoded ? rest : EncodeUri(rest));
    encoded = true;
  }
  if (!ParseUrl(target).scheme.empty()) target = "/";
  plan.href = KeepOnSite(encoded ? target : EncodeUri(target));
  plan.target = std::move(target);
  return plan;
}

std::string OpeningTag(const LinkPlan& plan, const LinkAttributes& a) {
  std::string tag = "<a " + a.idText;
  switch (plan.kind) {
    case LinkKind::Mode:
    case LinkKind::External:
      tag += plan.kind == LinkKind::Mode ? "class=\"modelink" : "class=\"extlink";
      tag += a.classText;
      tag += "\" href=\"" + EscapeMarkupAttribute(plan.target) + "\"";
      tag += a.newWindow;
      break;
    case LinkKind::Internal:
      tag += "class=\"intlink" + a.classText + "\" ";
      if (!plan.target.empty()) tag += "href=\"" + EscapeMarkupAttribute(plan.href) + "\" ";
      tag += a.newWindow;
      break;
  }
  return tag + ">";
}

// What the page hears as the address of the link.
std::string ReportedTarget(const LinkPlan& plan) { return plan.kind == LinkKind::Internal ? plan.href : plan.target; }

LinkAttributes AttributesOf(const std::string& id, const std::string& classText, const std::string& newText,
                            const Value& urlNew) {
  LinkAttributes a;
  if (!id.empty()) a.idText = "id=\"" + EscapeMarkupAttribute(id) + "\" ";
  a.classText = classText;
  if (AsksNewWindow(urlNew) || ParseUInt(newText) != 0) a.newWindow = " target=\"_blank\" ";
  return a;
}

// A complete anchor: opening tag, report, the text, the closing tag.
void WriteWholeAnchor(MarkupRenderer& r, const LinkPlan& plan, const LinkAttributes& a, std::string_view text) {
  CloseStyleSpan(r);
  r.output += OpeningTag(plan, a);
  r.callbacks.SetVariable("url", Value(ReportedTarget(plan)));
  RenderStyledSpan(r);
  r.output += EscapeMarkupAttribute(text);
  CloseStyleSpan(r);
  r.output += "</a>";
}

void RestoreColours(MarkupRenderer& r) {
  r.text_color = std::move(r.saved_text_color);
  r.background_color = std::move(r.saved_background_color);
  r.saved_text_color.clear();
  r.saved_background_color.clear();
}

}  // namespace

void WriteAutoLink(const MarkupRendererPtr& self, std::string address, Value urlNew) {
  MarkupRenderer& r = *self;
  r.Answered();
  const std::string escaped = EscapeMarkupAttribute(address);
  r.output += "<a class=\"extlink\" ";
  if (AsksNewWindow(urlNew)) r.output += "target=\"_blank\" ";
  r.output += "href=\"" + escaped + "\">" + escaped + "</a> ";
  r.callbacks.SetVariable("url", Value(std::move(address)));
  RenderMarkup(self);  // returns at once when the pass is still running
}

void WriteUrlElementLink(const MarkupRendererPtr& self, MarkupElementRecord record) {
  MarkupRenderer& r = *self;
  r.Answered();
  if (!record.target.empty()) {
    r.saved_text_color = std::move(r.text_color);
    r.saved_background_color = std::move(r.background_color);
    r.text_color.clear();
    r.background_color.clear();
    const LinkPlan plan = ClassifyTarget(r, record.target, record.changed);
    const std::string classText = record.cls.empty() ? std::string() : " " + record.cls;
    const LinkAttributes a = AttributesOf(record.id, classText, record.newText, record.urlNew);
    if (plan.answer == 0) {
      r.output += kHiddenLink;
    } else if (plan.answer == 1 || plan.answer == 2) {
      WriteWholeAnchor(r, plan, a, plan.text);
    }
    RestoreColours(r);
    RenderStyledSpan(r);
  }
  DropMarkupElement(r);
  RenderMarkup(self);
}

void OpenUrlTagLink(const MarkupRendererPtr& self, MarkupTagHandOff handOff) {
  MarkupRenderer& r = *self;
  r.Answered();
  if (handOff.rendered.empty()) {
    RestoreColours(r);
    RenderMarkup(self);
    return;
  }
  const LinkPlan plan = ClassifyTarget(r, handOff.rendered, handOff.changed);
  const LinkAttributes a = AttributesOf(handOff.renderedId, handOff.renderedClass, handOff.renderedNew, handOff.urlNew);
  const std::string hidden = "<a " + a.idText + "style=\"display:none;\">";
  std::string opening;
  if (plan.kind == LinkKind::External && plan.answer == 1) {
    // The reader sees the real address; the author's text stays hidden.
    WriteWholeAnchor(r, plan, a, plan.target);
    opening = hidden;
  } else if (plan.kind == LinkKind::External && plan.answer != 2) {
    r.output += kHiddenLink;
    opening = hidden;
  } else {
    opening = OpeningTag(plan, a);
    r.callbacks.SetVariable("url", Value(ReportedTarget(plan)));
  }
  CloseStyleSpan(r);
  r.output += opening;
  RenderStyledSpan(r);
  r.in_link = true;
  RenderMarkup(self);
}

}  // namespace bh
