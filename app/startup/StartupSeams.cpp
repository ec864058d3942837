#include "app/startup/StartupSeams.h"

#include <string>
#include <vector>

#include "core/object/HashName.h"
#include "files/resources/EmbeddedResources.h"
#include "web/markup/MarkupSeams.h"
#include "web/markup/MarkupText.h"
#include "web/sitefiles/Captchas.h"
#include "web/templates/RenderTemplateText.h"

namespace bh {
namespace {

constexpr char kCaptchaFolder[] = "captchas/";

std::vector<std::string> BuiltinCaptchaNames() {
  std::vector<std::string> names;
  const std::string prefix = kCaptchaFolder;
  for (const std::string& path : GetBuiltInFileList()) {
    if (path.compare(0, prefix.size(), prefix) == 0 && path.find('/', prefix.size()) == std::string::npos) {
      names.push_back(path.substr(prefix.size()));
    }
  }
  return names;
}

std::string BuiltinFile(std::string_view path) {
  try {
    return LoadEmbeddedResource(HashName(path));
  } catch (const ResourceNotFoundException&) {
    return {};
  }
}

// Definitions the site owner wrote as HTML keep their markup; the values
// filled into them are escaped, so a value cannot add markup of its own.
CallbackSet EscapingValues(CallbackSet callbacks) {
  auto lookup = std::move(callbacks.GetValue);
  if (!lookup) return callbacks;
  callbacks.GetValue = [lookup](std::string_view name, TemplateValueCompletion done) {
    return lookup(name, [done = std::move(done)](Value value) {
      if (value.Type() == ValueType::String) value = Value(EscapeMarkupAttribute(value.GetString()));
      done(std::move(value));
    });
  };
  return callbacks;
}

}  // namespace

void InstallStartupSeams() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  SetBuiltinCaptchaFiles({BuiltinCaptchaNames, BuiltinFile});
  SetMarkupTemplateRenderer([](std::string_view text, CallbackSet callbacks,
                               std::function<void(std::string)> completion, MarkupTemplateUse use) -> PendingHandle {
    CallbackSet set = use == MarkupTemplateUse::OwnerHtml ? EscapingValues(std::move(callbacks)) : std::move(callbacks);
    return RenderTemplateText(text, set, std::move(completion), TemplateMode::Full);
  });
}

}  // namespace bh
