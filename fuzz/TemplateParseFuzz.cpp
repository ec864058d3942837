// Template texts read into steps in both modes, then rendered against an
// empty page whose look-ups answer at once, to the end of the main loop's
// posted work.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/app/Application.h"
#include "web/render/templates/RenderTemplateText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bh::ParseTemplate(text, bh::TemplateMode::Full);
  bh::ParseTemplate(text, bh::TemplateMode::ValuesOnly);

  bh::CallbackSet c;
  c.SetVariable = [](std::string_view, bh::Value) {};
  c.GetValue = [](std::string_view name, bh::TemplateValueCompletion done) -> bh::CancelCallable {
    done(name == "list" ? bh::Value(bh::ValueList{bh::Value("a"), bh::Value("b")}) : bh::Value(std::string(name)));
    return {};
  };
  // The text includes itself: nesting and total work stay bounded.
  c.GetTemplate = [text](std::string_view) { return text; };
  bool done = false;
  bh::CancelCallable cancel = bh::RenderTemplateText(text, c, [&](std::string) { done = true; });
  bh::MainLoopQueue& queue = bh::GetApplication().GetNormalQueue();
  for (int guard = 0; !done && guard < 1000000; ++guard) queue.Drain();
  if (!done) cancel();
  bh::ClearTemplateCache();
  return 0;
}
