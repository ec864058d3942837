#include "web/feeds/FeedStatus.h"

#include "base/text/NumberText.h"
#include "base/time/Duration.h"
#include "base/url/PercentEncoding.h"
#include "core/object/HashName.h"
#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/object/ObjectTree.h"
#include "crypto/Digest.h"
#include "web/access/PageProtection.h"
#include "web/access/SessionRecord.h"
#include "web/render/markup/writers/InclusionWriters.h"
#include "web/render/markup/writers/MarkupWriters.h"
#include "web/render/markup/writers/TemplateElements.h"
#include "web/render/templates/RenderTemplateText.h"

namespace bh {

namespace {

Value PropertyOf(IObj* object, std::string_view name) {
  auto* props = CastTo<IProp>(object);
  return props ? props->Get(Value(HashName(name))) : Value();
}

void AppendFilterLines(IObj* subscription, ValueList& lines) {
  auto* props = CastTo<IProp>(subscription);
  if (!props) return;
  std::vector<std::pair<std::string, std::string>> named;
  props->ForEach(0, [&named](const Value& key, const Value& value) {
    if (key.Type() == ValueType::String) named.emplace_back(key.GetString(), value.ToString());
  });
  auto add = [&lines](std::string text) {
    lines.push_back(Value(MakePropertyMap(Value("line"), Value(std::move(text)))));
  };
  for (const char* kind : {"match", "exclude"}) {
    const Value main = props->Get(Value(kind));
    if (main.IsTrue()) add(std::string(kind) + ":" + main.ToString());
    const std::string prefix = std::string(kind) + "_";
    for (const auto& [name, value] : named) {
      if (name.starts_with(prefix)) add(name + ":" + value);
    }
  }
}

IObj* FindFeedStore(IObj* owner) {
  InterfacePtr<IObj> site = GetSiteObject(owner);
  if (!site) return nullptr;
  const Value store = PropertyOf(site.Get(), "feeds");
  if (store.Type() == ValueType::Object) return store.AsObj();
  return nullptr;
}

std::string EncodedPagePath(const std::vector<std::string>& pagePath) {
  std::string path;
  for (const std::string& segment : pagePath) path += "/" + EncodeUriComponent(segment);
  return path.empty() ? std::string("/") : path;
}

// The state carried through the steps.
struct FeedStatusSteps {
  MarkupRendererPtr self;
  std::string templateText;
  uint32_t level = 0;
  std::string protection;
  bool mayUpdate = false;
};

void RenderFeedStatus(const std::shared_ptr<FeedStatusSteps>& steps, bool mayEdit) {
  const MarkupRendererPtr& self = steps->self;
  MarkupRenderer& r = *self;
  auto feeds = std::make_shared<const Value>(
      Value(BuildFeedStatusList(FindFeedStore(r.callbacks.owner.Get()), r.page_path, steps->mayUpdate, mayEdit)));
  CallbackSet callbacks = r.callbacks;
  callbacks.GetValue = [self, feeds](std::string_view name, TemplateValueCompletion done) -> PendingHandle {
    if (name == "feeds") {
      done(*feeds);
      return nullptr;
    }
    if (name.find(':') == std::string_view::npos) {
      if (const Value* attr = self->element_attrs.FindByName(name)) {
        // The page's own values are not replaced by an attribute.
        Value fallback = *attr;
        return self->callbacks.GetValue(name, [fallback, done = std::move(done)](Value answer) {
          done(answer.IsEmpty() || answer.IsAbsent() ? fallback : std::move(answer));
        });
      }
    }
    return self->callbacks.GetValue(name, std::move(done));
  };
  PendingHandle handle = RenderTemplateText(steps->templateText, callbacks,
                                            [self](std::string html) { FinishTemplateBlock(self, std::move(html)); });
  r.Await(std::move(handle));
}

void CheckFeedRight(const std::shared_ptr<FeedStatusSteps>& steps, const char* right,
                std::function<void(bool)> next) {
  MarkupRenderer& r = *steps->self;
  PendingHandle handle = CheckAccessLevel(r.callbacks.owner.Get(), steps->level, EncodedPagePath(r.page_path),
                                          steps->protection, right, [steps, next = std::move(next)](uint32_t answer) {
                                            steps->self->Answered();
                                            next(answer == 0);
                                          });
  r.Await(std::move(handle));
}

// The feed status element joins the writers that InstallMarkupWriters installs.
const MarkupElementRegistration kFeedStatusElement("feedstatus", StartFeedStatusElement);

}  // namespace

std::string FeedIdentifier(std::string_view url) {
  const std::string digest = Sha3_256(url);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string id;
  for (size_t i = 0; i < 16; ++i) {
    const auto b = static_cast<unsigned char>(digest[i] ^ digest[i + 16]);
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

ValueList BuildFeedStatusList(IObj* feedStore, const std::vector<std::string>& pagePath, bool mayUpdate,
                              bool mayEdit) {
  ValueList list;
  auto* feeds = CastTo<IChildList>(feedStore);
  if (!feeds) return list;
  for (int32_t i = 0; i < feeds->Count(); ++i) {
    IObj* feed = feeds->GetChild(static_cast<uint32_t>(i));
    if (!feed) continue;
    PropertyMap record;
    const Value url = PropertyOf(feed, "url");
    bool listed = false;
    bool isPrivate = false;
    ValueList lines;
    if (auto* subscriptions = CastTo<IChildList>(feed)) {
      for (int32_t k = 0; k < subscriptions->Count(); ++k) {
        IObj* subscription = subscriptions->GetChild(static_cast<uint32_t>(k));
        if (!subscription) continue;
        const Value path = PropertyOf(subscription, "path");
        if (path.Type() != ValueType::StringList || path.GetStringList() != pagePath) continue;
        if (PropertyOf(subscription, "private").IsTrue()) isPrivate = true;
        lines.clear();
        AppendFilterLines(subscription, lines);
        listed = true;
      }
    }
    if (!listed) continue;
    // A private subscription's address may carry its key: only those who
    // may edit the page see it, or the identifier derived from it.
    if (!isPrivate || mayEdit) {
      record.SetByName("url", url);
      record.SetByName("id", Value(FeedIdentifier(url.ToString())));
    }
    if (isPrivate) record.SetByName("private", Value(int32_t(1)));
    record.SetByName("filter_lines", Value(std::move(lines)));
    record.Set(Value("running"), PropertyOf(feed, "running"));
    record.Set(Value("error"), PropertyOf(feed, "error"));
    record.SetByName("allow_update", Value(uint32_t(mayUpdate ? 1 : 0)));
    const Value ttl = PropertyOf(feed, "ttl");
    if (ttl.IsInteger()) {
      const auto seconds = static_cast<uint32_t>(ttl.ToUInt64Or(0) & 0xFFFFFFFFu);
      if (seconds != 0) record.SetByName("ttl", Value(FormatDuration(seconds, 0)));
    }
    list.push_back(Value(std::move(record)));
  }
  return list;
}

void StartFeedStatusElement(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  auto steps = std::make_shared<FeedStatusSteps>();
  steps->self = self;
  steps->templateText = SiteTemplateText(r, "feedstatus.html");
  if (steps->templateText.empty()) {
    DropMarkupElement(r);
    return;
  }
  PendingHandle handle = LoadUserForRequest(r.callbacks.owner.Get(), r.page_path, [steps](uint32_t level) {
    MarkupRenderer& q = *steps->self;
    q.Answered();
    steps->level = level;
    InterfacePtr<IObj> site = GetSiteObject(q.callbacks.owner.Get());
    PendingHandle read = ReadPageProtection(site.Get(), q.page_path, [steps](std::string protection) {
      steps->self->Answered();
      steps->protection = std::move(protection);
      CheckFeedRight(steps, "feed_update", [steps](bool mayUpdate) {
        steps->mayUpdate = mayUpdate;
        CheckFeedRight(steps, "edit", [steps](bool mayEdit) { RenderFeedStatus(steps, mayEdit); });
      });
    });
    q.Await(std::move(read));
  });
  r.Await(std::move(handle));
}

}  // namespace bh
