// The markup render pass with the real element writers over arbitrary
// bytes: links, media, columns, boxes, spans, form controls, lists and
// inclusions. Every value and template is answered at once; the render must
// finish (on_done exactly once) without crashing or hanging.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/app/Application.h"
#include "core/collections/ObjectImplRoot.h"
#include "web/render/markup/MarkupRenderer.h"
#include "web/render/markup/MarkupSeams.h"
#include "web/render/markup/writers/MarkupWriters.h"

namespace {

class WritersFuzzOwner final : public bh::ObjectImplRoot {};

bh::CallbackSet WritersFuzzCallbacks() {
  static WritersFuzzOwner owner;
  bh::CallbackSet callbacks;
  callbacks.SetVariable = [](std::string_view, bh::Value) {};
  callbacks.GetValue = [](std::string_view name, bh::TemplateValueCompletion done) -> bh::CancelCallable {
    if (name.starts_with("list")) {
      bh::PropertyMap item;
      item.SetByName("name", bh::Value("n"));
      done(bh::Value(bh::ValueList{bh::Value(item), bh::Value("x"), bh::Value(item)}));
    } else if (name == "this_proc_query") {
      bh::PropertyMap query;
      query.SetByName("a", bh::Value("1"));
      done(bh::Value(std::move(query)));
    } else if (name == "this_proc_full_path_with_host") {
      done(bh::Value(bh::StringList{"h", "users", "ann"}));
    } else if (name.starts_with("output")) {
      done(bh::Value(std::string("<b>\x02") + std::string(name) + "\x03</b>\x02"));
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
    bh::InstallMarkupWriters();
    bh::SetMarkupTemplateRenderer([](std::string_view text, bh::CallbackSet, std::function<void(std::string)> done,
                                     bh::MarkupTemplateUse) -> bh::PendingHandle {
      done(std::string(text));
      return nullptr;
    });
    return true;
  }();
  (void)installed;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  int doneCalls = 0;
  bh::Application& app = bh::GetApplication();
  bh::PendingHandle cancel = bh::CreateMarkupRenderer(
      input, WritersFuzzCallbacks(), {"users", "ann"}, false,
      [](std::string_view target) { return static_cast<int>(target.size() % 3); },
      [](std::string_view name) { return name != "video"; }, nullptr, [&](std::string, bh::ValueList) {
        ++doneCalls;
        app.GetMessageQueue().PostQuit(0);
      });
  app.RunMainLoop();
  if (doneCalls != 1) __builtin_trap();
  return 0;
}
