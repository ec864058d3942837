#include "web/render/markup/MarkupMessage.h"

#include <array>

#include "base/text/TextCutting.h"

namespace bh {

namespace {

// The order in which the permissions are asked.
constexpr std::array<std::string_view, 6> kPermissionNames = {
    "allow_message_img",   "allow_message_color",         "allow_message_video",
    "allow_message_audio", "allow_message_quote_codebox", "allow_message_url"};

struct MessageChain {
  std::string name;
  std::array<bool, 6> answers{};
};

MessageTagFlags FlagsOf(const std::array<bool, 6>& a) {
  MessageTagFlags f;
  f.img = a[0];
  f.color = a[1];
  f.video = a[2];
  f.audio = a[3];
  f.quoteCodebox = a[4];
  f.url = a[5];
  return f;
}

void RenderMessage(const MarkupRendererPtr& outer, const MessageTagFlags& flags, const Value& message) {
  MarkupRenderer& p = *outer;
  p.Answered();
  CallbackSet callbacks;
  callbacks.SetVariable = [](std::string_view, Value) {};
  // The outer render's getter is taken by value: it stays valid while the
  // message render runs, whatever the outer renderer does meanwhile.
  callbacks.GetValue = [outerGet = p.callbacks.GetValue](std::string_view name,
                                                         TemplateValueCompletion completion) -> CancelCallable {
    if (name == "set_url_new" && outerGet) return outerGet(name, std::move(completion));
    completion(Value());
    return nullptr;
  };
  callbacks.GetTemplate = [](std::string_view) { return std::string_view(); };
  callbacks.owner = p.callbacks.owner;
  callbacks.budget = p.callbacks.budget;
  p.Await(CreateMarkupRenderer(
      message.GetString(), callbacks, p.page_path, p.report_to_owner, [](std::string_view) { return 1; },
      [flags](std::string_view name) { return IsMessageTagAllowed(flags, name); },
      [](std::string_view, std::string_view, const PropertyMap&, size_t, size_t, size_t, size_t) {
        return std::string();
      },
      [outer](std::string html, ValueList) {
        outer->Answered();
        outer->output += html;
        RenderMarkup(outer);
      }));
}

void AskPermission(const MarkupRendererPtr& self, std::shared_ptr<MessageChain> chain, size_t index);

void OnPermission(const MarkupRendererPtr& self, std::shared_ptr<MessageChain> chain, size_t index, Value answer) {
  MarkupRenderer& r = *self;
  r.Answered();
  chain->answers[index] = answer.IsTrue();
  AskPermission(self, std::move(chain), index + 1);
}

void AskPermission(const MarkupRendererPtr& self, std::shared_ptr<MessageChain> chain, size_t index) {
  MarkupRenderer& r = *self;
  PendingHandle handle;
  if (index < kPermissionNames.size()) {
    handle = r.callbacks.GetValue(kPermissionNames[index], [self, chain, index](Value answer) {
      OnPermission(self, chain, index, std::move(answer));
    });
  } else {
    handle = r.callbacks.GetValue(chain->name, [self, chain](Value message) {
      RenderMessage(self, FlagsOf(chain->answers), message);
    });
  }
  r.Await(std::move(handle));
}

}  // namespace

bool IsMessageTagAllowed(const MessageTagFlags& flags, std::string_view name) {
  static constexpr std::string_view kAlways[] = {"b", "i", "s", "u", "code_", "code", "desc", "tags", "author"};
  for (std::string_view n : kAlways) {
    if (name.size() == n.size() && EqualsNoCase(name, n)) return true;
  }
  auto is = [&](std::string_view n) { return name.size() == n.size() && EqualsNoCase(name, n); };
  if (flags.quoteCodebox && (is("quote") || is("codebox"))) return true;
  if (flags.img && is("img")) return true;
  if (flags.audio && is("audio")) return true;
  if (flags.video && is("video")) return true;
  if (flags.url && is("url")) return true;
  if (flags.color && (is("color") || is("background"))) return true;
  return false;
}

void StartMessageChain(const MarkupRendererPtr& self, std::string name) {
  auto chain = std::make_shared<MessageChain>();
  chain->name = std::move(name);
  AskPermission(self, std::move(chain), 0);
}

}  // namespace bh
