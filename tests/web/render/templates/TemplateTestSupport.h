#pragma once
// A small page for template tests: variables in a shared map, templates by
// name, and look-ups answered at once or from a posted task, so both ways a
// processor is resumed are exercised.
#include <map>
#include <memory>
#include <string>

#include "core/app/PostTask.h"
#include "tests/files/system/AppLoop.h"
#include "web/render/templates/RenderTemplateText.h"

namespace bh::test {

struct TestPage {
  std::shared_ptr<PropertyMap> vars = std::make_shared<PropertyMap>();
  std::shared_ptr<std::map<std::string, std::string, std::less<>>> templates =
      std::make_shared<std::map<std::string, std::string, std::less<>>>();
  bool asyncLookUps = false;
  std::shared_ptr<int> lookUps = std::make_shared<int>(0);

  CallbackSet Callbacks() const {
    CallbackSet c;
    c.SetVariable = [vars = vars](std::string_view name, Value v) { vars->SetByName(name, std::move(v)); };
    c.GetValue = [vars = vars, async = asyncLookUps, n = lookUps](std::string_view name,
                                                                  TemplateValueCompletion done) -> CancelCallable {
      ++*n;
      Value v = GetValueByPath(*vars, name);
      if (!async) {
        done(std::move(v));
        return {};
      }
      return PostCancellableToMainThread([v = std::move(v), done = std::move(done)] { done(v); });
    };
    c.GetTemplate = [t = templates](std::string_view name) -> std::string_view {
      auto it = t->find(name);
      return it == t->end() ? std::string_view() : std::string_view(it->second);
    };
    return c;
  }

  std::string Render(std::string_view text, TemplateMode mode = TemplateMode::Full, uint32_t depth = 0) const {
    CallbackSet c = Callbacks();
    c.nestingDepth = depth;
    auto [out] = Await<std::string>([&](std::function<void(std::string)> done) {
      return RenderTemplateText(text, c, std::move(done), mode);
    });
    return out;
  }
};

}  // namespace bh::test
