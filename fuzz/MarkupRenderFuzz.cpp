// The markup render pass over arbitrary bytes: every value and template is
// answered at once, conditions run through the main loop. The render must
// finish (on_done exactly once) without crashing or hanging.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/app/Application.h"
#include "core/collections/ObjectImplRoot.h"
#include "web/render/markup/MarkupBlocks.h"
#include "web/render/markup/MarkupRenderer.h"
#include "web/render/markup/MarkupSeams.h"

namespace {

class FuzzOwner final : public bh::ObjectImplRoot {};

bh::CallbackSet FuzzCallbacks() {
  static FuzzOwner owner;
  bh::CallbackSet callbacks;
  callbacks.SetVariable = [](std::string_view, bh::Value) {};
  callbacks.GetValue = [](std::string_view name, bh::TemplateValueCompletion done) -> bh::CancelCallable {
    // A few names answer so that conditions, messages and lists take both ways.
    if (name == "old_browser" || name.starts_with("allow_message_")) {
      done(bh::Value("1"));
    } else if (name == "message") {
      done(bh::Value("[b]m[/b][quote]q[url=http://x]u[/url]"));
    } else {
      done(bh::Value(std::string(name)));
    }
    return nullptr;
  };
  callbacks.GetTemplate = [](std::string_view) { return std::string_view(); };
  callbacks.owner = bh::InterfacePtr<bh::IObj>(static_cast<bh::IObj*>(&owner));
  return callbacks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = [] {
    bh::SetMarkupTemplateRenderer([](std::string_view text, bh::CallbackSet, std::function<void(std::string)> done,
                                     bh::MarkupTemplateUse) -> bh::PendingHandle {
      done(std::string(text));
      return nullptr;
    });
    // Stand-ins of the list and column writers, so that repeated blocks and
    // column runs are taken through their closers.
    bh::SetMarkupTagWriter("list", [](const bh::MarkupRendererPtr& self, bh::MarkupTagHandOff) {
      bh::PushListBlock(*self, 3, self->callbacks.GetValue, nullptr);
      bh::RenderMarkup(self);
    });
    bh::SetMarkupTagWriter("column", [](const bh::MarkupRendererPtr& self, bh::MarkupTagHandOff) {
      self->columns_open = true;
      self->column_open = true;
      bh::PushColumnBlock(*self);
      bh::RenderMarkup(self);
    });
    return true;
  }();
  (void)installed;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  int doneCalls = 0;
  bh::Application& app = bh::GetApplication();
  bh::PendingHandle cancel = bh::CreateMarkupRenderer(
      input, FuzzCallbacks(), {"fuzz", "page"}, false, [](std::string_view) { return 2; },
      [](std::string_view) { return true; }, nullptr, [&](std::string, bh::ValueList) {
        ++doneCalls;
        app.GetMessageQueue().PostQuit(0);
      });
  app.RunMainLoop();
  if (doneCalls != 1) __builtin_trap();
  return 0;
}
