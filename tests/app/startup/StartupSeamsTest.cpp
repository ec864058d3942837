#include "app/startup/StartupSeams.h"

#include <gtest/gtest.h>

#include "tests/files/system/AppLoop.h"
#include "web/access/Captchas.h"
#include "web/render/markup/MarkupSeams.h"

namespace bh {
namespace {

CallbackSet ValuesOf(std::string value) {
  CallbackSet callbacks;
  callbacks.SetVariable = [](std::string_view, Value) {};
  callbacks.GetValue = [value](std::string_view, TemplateValueCompletion done) -> CancelCallable {
    done(Value(value));
    return nullptr;
  };
  callbacks.GetTemplate = [](std::string_view) { return std::string_view(); };
  callbacks.budget = std::make_shared<RenderBudget>();
  return callbacks;
}

std::string Expand(std::string_view text, const CallbackSet& callbacks, MarkupTemplateUse use) {
  auto [result] = test::Await<std::string>([&](std::function<void(std::string)> done) {
    return ExpandMarkupTemplate(text, callbacks, std::move(done), use);
  });
  return result;
}

TEST(StartupSeams, TheMarkupRendererExpandsThroughTheTemplateEngine) {
  InstallStartupSeams();
  const CallbackSet callbacks = ValuesOf("<i>x</i>");
  // In a definition written as HTML a value cannot add markup of its own.
  EXPECT_EQ(Expand("<b>{{v}}</b>", callbacks, MarkupTemplateUse::OwnerHtml), "<b>&lt;i&gt;x&lt;/i&gt;</b>");
  // Elsewhere the value comes as it is; the renderer escapes the result.
  EXPECT_EQ(Expand("{{v}}", callbacks, MarkupTemplateUse::Plain), "<i>x</i>");
}

}  // namespace
}  // namespace bh
