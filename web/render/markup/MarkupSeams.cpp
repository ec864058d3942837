#include "web/render/markup/MarkupSeams.h"

#include <map>
#include <memory>

#include "core/app/PostTask.h"

namespace bh {

namespace {

MarkupTemplateRenderer& InstalledTemplateRenderer() {
  static MarkupTemplateRenderer renderer;
  return renderer;
}

std::map<std::string, MarkupElementWriter, std::less<>>& ElementWriters() {
  static std::map<std::string, MarkupElementWriter, std::less<>> writers;
  return writers;
}

std::map<std::string, MarkupTagWriter, std::less<>>& TagWriters() {
  static std::map<std::string, MarkupTagWriter, std::less<>> writers;
  return writers;
}

MarkupAutoLinkWriter& AutoLinkWriter() {
  static MarkupAutoLinkWriter writer;
  return writer;
}

MarkupMediaLinkWriter& MediaLinkWriter() {
  static MarkupMediaLinkWriter writer;
  return writer;
}

}  // namespace

void SetMarkupTemplateRenderer(MarkupTemplateRenderer renderer) { InstalledTemplateRenderer() = std::move(renderer); }

PendingHandle ExpandMarkupTemplate(std::string_view text, const CallbackSet& callbacks,
                                   std::function<void(std::string)> completion, MarkupTemplateUse use) {
  if (const MarkupTemplateRenderer& renderer = InstalledTemplateRenderer()) {
    return renderer(text, callbacks, std::move(completion), use);
  }
  return PostCancellableToMainThread(
      [text = std::string(text), completion = std::move(completion)]() mutable { completion(std::move(text)); });
}

void SetMarkupElementWriter(std::string_view name, MarkupElementWriter writer) {
  if (writer) {
    ElementWriters().insert_or_assign(std::string(name), std::move(writer));
  } else {
    ElementWriters().erase(std::string(name));
  }
}

void SetMarkupTagWriter(std::string_view name, MarkupTagWriter writer) {
  if (writer) {
    TagWriters().insert_or_assign(std::string(name), std::move(writer));
  } else {
    TagWriters().erase(std::string(name));
  }
}

void SetMarkupAutoLinkWriter(MarkupAutoLinkWriter writer) { AutoLinkWriter() = std::move(writer); }
void SetMarkupMediaLinkWriter(MarkupMediaLinkWriter writer) { MediaLinkWriter() = std::move(writer); }

const MarkupElementWriter* FindMarkupElementWriter(std::string_view name) {
  auto it = ElementWriters().find(name);
  return it == ElementWriters().end() ? nullptr : &it->second;
}

const MarkupTagWriter* FindMarkupTagWriter(std::string_view name) {
  auto it = TagWriters().find(name);
  return it == TagWriters().end() ? nullptr : &it->second;
}

const MarkupAutoLinkWriter& GetMarkupAutoLinkWriter() { return AutoLinkWriter(); }
const MarkupMediaLinkWriter& GetMarkupMediaLinkWriter() { return MediaLinkWriter(); }

}  // namespace bh
