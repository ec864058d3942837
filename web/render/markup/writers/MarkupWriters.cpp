#include "web/render/markup/writers/MarkupWriters.h"

#include <vector>
#include "web/render/markup/MarkupElementChains.h"
#include "web/render/markup/MarkupFormControls.h"
#include "web/render/markup/MarkupSeams.h"
#include "web/render/markup/writers/FormWriters.h"
#include "web/render/markup/writers/InclusionWriters.h"
#include "web/render/markup/writers/LayoutWriters.h"
#include "web/render/markup/writers/LinkWriters.h"
#include "web/render/markup/writers/ListWriters.h"
#include "web/render/markup/writers/MediaWriters.h"
#include "web/render/markup/writers/TemplateElements.h"
#include "web/render/markup/writers/TextWriters.h"
#include "web/render/templates/RenderTemplateText.h"

namespace bh {

namespace {

constexpr const char* kChainNames[] = {"url", "img", "video", "audio", "tags", "graph"};
constexpr const char* kTagNames[] = {"url", "list", "column", "span", "box"};
constexpr const char* kElementNames[] = {"desc", "author", "output", "mirror", "query", "source", "h", "recommend"};

PendingHandle RenderMarkupTemplate(std::string_view text, CallbackSet callbacks,
                                   std::function<void(std::string)> completion, MarkupTemplateUse use) {
  // Attribute texts and "{{ }}" blocks take values as they are (the writers
  // sanitise and escape them); owner HTML and page content use the full
  // language, which escapes the values it fills in.
  const TemplateMode mode = use == MarkupTemplateUse::Plain ? TemplateMode::ValuesOnly : TemplateMode::Full;
  return RenderTemplateText(text, callbacks, std::move(completion), mode);
}

struct RegisteredElement {
  std::string_view name;
  void (*writer)(const MarkupRendererPtr& self);
};

// The feature folders' element writers, in the order their initialisers ran.
std::vector<RegisteredElement>& RegisteredElements() {
  static std::vector<RegisteredElement> elements;
  return elements;
}

}  // namespace

MarkupElementRegistration::MarkupElementRegistration(std::string_view name,
                                                     void (*writer)(const MarkupRendererPtr& self)) {
  RegisteredElements().push_back({name, writer});
}

void InstallMarkupWriters() {
  SetMarkupTemplateRenderer(RenderMarkupTemplate);
  SetMarkupAutoLinkWriter(WriteAutoLink);
  SetMarkupMediaLinkWriter(WriteMediaLink);
  SetMarkupFormControlWriter(WriteFormControl);
  SetMarkupChainWriter("url", WriteUrlElementLink);
  SetMarkupChainWriter("img", WriteImageBlock);
  SetMarkupChainWriter("video", WriteVideoAudioBlock);
  SetMarkupChainWriter("audio", WriteVideoAudioBlock);
  SetMarkupChainWriter("tags", WriteTagsElement);
  SetMarkupChainWriter("graph", WriteGraphBlock);
  SetMarkupTagWriter("url", OpenUrlTagLink);
  SetMarkupTagWriter("list", StartListTag);
  SetMarkupTagWriter("column", WriteColumn);
  SetMarkupTagWriter("span", OpenSpanElement);
  SetMarkupTagWriter("box", StartBoxChain);
  SetMarkupElementWriter("desc", StartDescElement);
  SetMarkupElementWriter("author", StartAuthorElement);
  SetMarkupElementWriter("output", StartOutputElement);
  SetMarkupElementWriter("mirror", StartMirrorElement);
  SetMarkupElementWriter("query", StartQueryElement);
  SetMarkupElementWriter("source", StartSourceElement);
  SetMarkupElementWriter("h", StartHeadingElement);
  SetMarkupElementWriter("recommend", StartRecommendElement);
  for (const RegisteredElement& element : RegisteredElements()) SetMarkupElementWriter(element.name, element.writer);
}

void UninstallMarkupWriters() {
  SetMarkupTemplateRenderer(nullptr);
  SetMarkupAutoLinkWriter(nullptr);
  SetMarkupMediaLinkWriter(nullptr);
  SetMarkupFormControlWriter(nullptr);
  for (const char* name : kChainNames) SetMarkupChainWriter(name, nullptr);
  for (const char* name : kTagNames) SetMarkupTagWriter(name, nullptr);
  for (const char* name : kElementNames) SetMarkupElementWriter(name, nullptr);
  for (const RegisteredElement& element : RegisteredElements()) SetMarkupElementWriter(element.name, nullptr);
}

}  // namespace bh
