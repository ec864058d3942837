// The page engine's last step: the page's template variables, the title
// in the areas the template asked for, and the markup of the shown
// version rendered with the two callbacks that publish the meta image and
// the share, follow and add links.
#include <memory>
#include <utility>

#include "base/text/BaseEncoding.h"
#include "base/text/TextCutting.h"
#include "base/url/PercentEncoding.h"
#include "base/url/Url.h"
#include "core/object/HashName.h"
#include "core/object/IProp.h"
#include "crypto/Digest.h"
#include "web/pages/PageViewRecord.h"
#include "web/render/markup/MarkupRenderer.h"

namespace bh {

namespace {

constexpr uint32_t kViewNameKey = HashName("name");
constexpr uint32_t kViewUserKey = HashName("user");

Value YesValue() { return Value(int32_t{1}); }

std::string ReadTextVariable(const CallbackSet& callbacks, std::string_view name) {
  const Value v = ReadVariableNow(callbacks, name);
  return v.Type() == ValueType::String ? v.GetString() : std::string();
}

// The home link of the visitor: the "link" of the session's user record.
std::string VisitorHomeLink(const CallbackSet& callbacks) {
  auto* session = CastTo<IProp>(callbacks.owner.Get());
  if (!session) return std::string();
  return session->Get(Value(kViewUserKey)).GetMap().GetByName("link").CopyString();
}

bool IsPageOfRequest(const PageViewRecord& r) { return r.page_path.path == r.outer_page_id; }

void OutputTitle(const PageViewRecord& r, std::string_view title, std::string_view area) {
  const std::string request = std::string(area) + "_title_output_prop";
  const std::string target = ReadTextVariable(r.callbacks, request);
  r.callbacks.SetVariable(request, Value());
  if (target.empty()) return;
  r.callbacks.SetVariable(target, Value(TitleForArea(title, area)));
}

struct ItemsBlock {
  bool may_edit = false;
  std::string page_path_text;
  std::string outer_page_id;
  CallbackSet callbacks;
  bool content = false;
  uint32_t visitor_level = 0;
  uint32_t feed_level = 0;
  uint32_t guest_level = 0;
  std::string page_link;

  std::string operator()(std::string_view name) const {
    if (name != "items") return std::string();
    if (may_edit && page_path_text == outer_page_id) callbacks.SetVariable("allow_add", YesValue());
    if (!content) return std::string();
    if (page_path_text.size() >= 10 && EqualsNoCase(std::string_view(page_path_text).substr(0, 10), "/template/")) {
      return std::string();
    }
    if (visitor_level < feed_level) return std::string();
    callbacks.SetVariable("has_feed", YesValue());
    const std::string home = VisitorHomeLink(callbacks);
    if (home.empty()) return std::string();
    const char* kind = feed_level > guest_level ? "privfeed:" : "feed:";
    callbacks.SetVariable("page_follow_link",
                          Value(home + "/reader?add&items=" + kind + EncodeUriComponent(page_link + "?feed")));
    return std::string();
  }
};

struct PageRendered {
  CancelSlotPtr operation;
  bool content = false;
  CallbackSet callbacks;
  std::string page_link;
  std::string tags_text;
  std::string page_path_text;
  std::string outer_page_id;
  std::function<void(std::string, ValueList)> on_rendered;

  std::string MetaImage(const std::string& image) const {
    if (IsValidHttpUrl(image)) return image;
    Url url = ParseUrl(page_link);
    if (image.starts_with('/')) {
      url.path = image;
    } else {
      std::string path = url.path.starts_with('/') ? url.path : "/" + url.path;
      path.erase(path.rfind('/'));
      url.path = path + "/" + image;
    }
    return url.ToString();
  }

  void Publish() const {
    const std::string image = ReadTextVariable(callbacks, "img");
    if (!image.empty()) callbacks.SetVariable("meta_img", Value(MetaImage(image)));
    const std::string home = VisitorHomeLink(callbacks);
    if (home.empty()) return;
    std::string title = ReadTextVariable(callbacks, "index_title");
    if (title.empty()) title = "Untitled";
    std::string link = home + "?add&items=title:" + EncodeUriComponent(title) + "%0Alink:" + EncodeUriComponent(page_link);
    const std::pair<const char*, std::string> lines[] = {
        {"%0Adesc:", ReadTextVariable(callbacks, "desc")}, {"%0Aauthor:", ReadTextVariable(callbacks, "author")}, {"%0Atags:", tags_text}};
    for (const auto& [key, value] : lines) {
      if (!value.empty()) link.append(key).append(EncodeUriComponent(value));
    }
    if (!image.empty()) {
      std::string shared = image;
      if (ParseUrl(image).scheme.empty()) {
        const std::string host = ReadTextVariable(callbacks, "this_host_link");
        shared = image.starts_with('/') ? host + image : host + "/" + image;
      }
      link.append("%0Aimg:").append(EncodeUriComponent(shared));
    }
    callbacks.SetVariable("page_share_link", Value(std::move(link)));
  }

  void operator()(std::string html, ValueList collected) {
    operation->Clear();
    if (content) Publish();
    if (page_path_text == outer_page_id) callbacks.SetVariable("rendering_content", Value());
    auto done = std::move(on_rendered);
    if (done) done(std::move(html), std::move(collected));
  }
};

}  // namespace

Value ReadVariableNow(const CallbackSet& callbacks, std::string_view name) {
  if (!callbacks.GetValue) return Value();
  auto answer = std::make_shared<Value>();
  auto answered = std::make_shared<bool>(false);
  CancelCallable pending = callbacks.GetValue(name, [answer, answered](Value v) {
    *answer = std::move(v);
    *answered = true;
  });
  // Only a getter that answers at once is of use here; a late answer is
  // dropped.
  if (!*answered && pending) pending();
  return *answer;
}

void PageMetaSetterFilter(CallbackSet& callbacks) {
  callbacks.SetVariable = [inner = std::move(callbacks.SetVariable)](std::string_view name, Value value) {
    static constexpr std::string_view kMeta[] = {"img", "img_desc_level", "desc", "author", "tags"};
    for (std::string_view meta : kMeta) {
      if (name == meta) return;
    }
    inner(name, std::move(value));
  };
}

std::string TitleForArea(std::string_view title, std::string_view area) {
  if (title.empty()) return std::string();
  const char marker = title.front();
  if (marker != '^' && marker != '|' && marker != '>') return std::string(title);
  const std::string shown(title.substr(1));
  const bool hiddenInWindow = marker == '|' || marker == '>';
  const bool hiddenInBody = marker == '^' || marker == '>';
  if ((area == "window" && hiddenInWindow) || (area == "body" && hiddenInBody)) return std::string();
  return shown;
}

void SetViewVariablesAndRender(PageViewRecord r) {
  const std::string pageLink = ReadTextVariable(r.callbacks, "this_link_no_query");
  const std::string title = r.page_settings.GetByName("title").CopyString();
  const bool samePage = IsPageOfRequest(r);
  if (samePage) {
    const CallbackSet& cb = r.callbacks;
    auto* session = CastTo<IProp>(cb.owner.Get());
    const std::string id = session ? session->Get(Value(kViewNameKey)).CopyString() : std::string();
    cb.SetVariable("form_key", Value(Base32Encode(Sha3_256(id))));
    cb.SetVariable("pageid", Value(r.page_path.path));
    cb.SetVariable("page_settings", Value(r.page_settings));
    cb.SetVariable("is_viewing", YesValue());
    cb.SetVariable("is_current", Value(int32_t{r.old_version ? 0 : 1}));
    cb.SetVariable("is_page", YesValue());
    if (r.may_view_log) cb.SetVariable("allow_log", YesValue());
    if (r.may_create) cb.SetVariable("allow_create", YesValue());
    if (r.may_edit) cb.SetVariable("allow_edit", YesValue());
    if (r.may_view_history) cb.SetVariable("allow_history", YesValue());
    cb.SetVariable("allow_view", YesValue());
    if (r.may_edit_root && r.page_link != "/") cb.SetVariable("show_root_add_link", YesValue());
    if (r.has_home) {
      const Value user = session ? session->Get(Value(kViewUserKey)) : Value();
      const Value& link = user.GetMap().GetByName("link");
      if (link.Type() != ValueType::String || link.GetString() != r.page_link) {
        cb.SetVariable("show_user_add_link", YesValue());
      }
    }
  }
  for (std::string_view area : {"window", "body", "index", "meta"}) OutputTitle(r, title, area);
  if (samePage) r.callbacks.SetVariable("rendering_content", YesValue());
  const bool content = ReadVariableNow(r.callbacks, "rendering_content").IsTrue();
  if (!content) PageMetaSetterFilter(r.callbacks);

  PageRendered rendered;
  rendered.operation = r.operation;
  rendered.content = content;
  rendered.callbacks = r.callbacks;
  rendered.page_link = pageLink;
  rendered.tags_text = r.tags_text;
  rendered.page_path_text = r.page_path.path;
  rendered.outer_page_id = r.outer_page_id;
  rendered.on_rendered = std::move(r.on_rendered);

  ItemsBlock items;
  items.may_edit = r.may_edit;
  items.page_path_text = r.page_path.path;
  items.outer_page_id = r.outer_page_id;
  items.callbacks = r.callbacks;
  items.content = content;
  items.visitor_level = r.visitor_level;
  items.feed_level = r.feed_level;
  items.guest_level = r.guest_level;
  items.page_link = pageLink;

  const std::string markup = r.version_data.GetByName("content").CopyString();
  r.operation->Set(CreateMarkupRenderer(
      markup, r.callbacks, r.page_path.segments, true, [](std::string_view) { return 2; },
      [](std::string_view) { return true; },
      [items = std::move(items)](std::string_view name, std::string_view, const PropertyMap&, size_t, size_t, size_t,
                                 size_t) { return items(name); },
      std::move(rendered)));
}

}  // namespace bh
