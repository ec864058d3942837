#include "app/startup/StartupSeams.h"

#include <string>
#include <vector>

#include "core/object/HashName.h"
#include "files/resources/EmbeddedResources.h"
#include "web/markup/MarkupSeams.h"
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

}  // namespace

void InstallStartupSeams() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  SetBuiltinCaptchaFiles({BuiltinCaptchaNames, BuiltinFile});
  SetMarkupTemplateRenderer([](std::string_view text, CallbackSet callbacks,
                               std::function<void(std::string)> completion, MarkupTemplateUse use) -> PendingHandle {
    // Plain texts take their values as they are (the renderer escapes the
    // result); owner HTML and page content go through the full language,
    // which escapes every value it fills in unless a filter says otherwise.
    const TemplateMode mode = use == MarkupTemplateUse::Plain ? TemplateMode::ValuesOnly : TemplateMode::Full;
    return RenderTemplateText(text, callbacks, std::move(completion), mode);
  });
}

}  // namespace bh
