#include "app/startup/StartupSeams.h"

#include <optional>
#include <string>
#include <vector>

#include "core/object/HashName.h"
#include "files/resources/EmbeddedResources.h"
#include "web/access/Captchas.h"
#include "web/pages/PageEngine.h"
#include "web/pages/PageHistoryHandlers.h"
#include "web/pages/PageViewHandler.h"
#include "web/render/markup/writers/MarkupWriters.h"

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
  // The element writers, and the template engine behind the renderer's
  // "{{ }}" blocks and custom tags.
  InstallMarkupWriters();
  RegisterPageViewClasses();
  SetBuiltInPageTextSource([](uint32_t id) -> std::optional<std::string> {
    if (!GetEmbeddedData(id).data) return std::nullopt;
    try {
      return LoadEmbeddedResource(id);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  });
  RegisterPageHistoryClasses();
}

}  // namespace bh
