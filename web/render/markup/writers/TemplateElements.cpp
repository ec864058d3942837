#include "web/render/markup/writers/TemplateElements.h"

#include <utility>

#include "base/text/Utf8.h"
#include "core/object/HashName.h"
#include "core/object/IProp.h"
#include "files/path/SafeFileName.h"
#include "web/render/markup/MarkupText.h"
#include "web/render/markup/writers/InclusionWriters.h"
#include "web/render/templates/RenderTemplateText.h"

namespace bh {

PendingHandle AskPageThenAttribute(const MarkupRendererPtr& self, std::string_view name, bool colonNamesToo,
                                   TemplateValueCompletion done) {
  MarkupRenderer& r = *self;
  const Value* attr = nullptr;
  if (colonNamesToo || name.find(':') == std::string_view::npos) attr = r.element_attrs.FindByName(name);
  if (!attr) return r.callbacks.GetValue(name, std::move(done));
  Value fallback = *attr;
  return r.callbacks.GetValue(name, [fallback = std::move(fallback), done = std::move(done)](Value answer) {
    if (answer.IsEmpty() || answer.IsAbsent()) {
      done(fallback);
    } else {
      done(std::move(answer));
    }
  });
}

void RenderThroughTemplate(const MarkupRendererPtr& self, std::string text, TemplateLookup lookup) {
  MarkupRenderer& r = *self;
  CallbackSet callbacks = r.callbacks;
  callbacks.GetValue = std::move(lookup);
  PendingHandle handle = RenderTemplateText(text, callbacks, [self](std::string html) {
    FinishTemplateBlock(self, std::move(html));
  });
  r.Await(std::move(handle));
}

std::string AttributeText(const MarkupRenderer& r, std::string_view key) {
  return r.element_attrs.GetByName(key).GetString();
}

std::string SafeStyle(const MarkupRenderer& r) {
  std::string style = MarkupTrim(AttributeText(r, "style"));
  if (!style.empty()) style = MakeSafeFileName(std::move(style), 253);
  return style;
}

std::string SiteTemplateText(const MarkupRenderer& r, std::string_view file) {
  if (!r.callbacks.owner) return {};
  InterfacePtr<IProp> site(GetSiteObject(r.callbacks.owner.Get()));
  if (!site) return {};
  return site->Get(Value(BH_ID("templates"))).GetMap().GetByName(file).GetString();
}

void StartHeadingElement(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  std::string text = SiteTemplateText(r, "h.html");
  if (text.empty()) {
    DropMarkupElement(r);
    return;
  }
  RenderThroughTemplate(self, std::move(text), [self](std::string_view name, TemplateValueCompletion done) {
    if (name == "title") {
      std::string title = SanitizeControlChars(MarkupTrim(self->element_text), LineBreaks::Replace, 4);
      if (title.size() > 256) title.resize(256);
      done(Value(std::move(title)));
      return PendingHandle();
    }
    return AskPageThenAttribute(self, name, false, std::move(done));
  });
}

void StartRecommendElement(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  if (!r.element_text.empty() && r.element_text.front() == '\n') r.element_text.erase(0, 1);
  std::string style = SafeStyle(r);
  std::string text = SiteTemplateText(r, "recommend_" + (style.empty() ? std::string("default") : style) + ".html");
  if (text.empty()) text = SiteTemplateText(r, "recommend.html");
  if (text.empty()) {
    DropMarkupElement(r);
    return;
  }
  RenderThroughTemplate(self, std::move(text),
                        [self, style = std::move(style)](std::string_view name, TemplateValueCompletion done) {
                          if (name == "style") {
                            done(Value(style));
                            return PendingHandle();
                          }
                          return AskPageThenAttribute(self, name, true, std::move(done));
                        });
}

}  // namespace bh
