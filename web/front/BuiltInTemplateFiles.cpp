// Registers the template files built into the executable as embedded
// resources, before the application starts.
#include <string>
#include <string_view>

#include "base/misc/EmbeddedResources.h"

namespace bh {

namespace {

struct BuiltInTemplateFile {
  const char* name;
  std::string_view bytes;
};

const BuiltInTemplateFile kBuiltInTemplateFiles[] = {
#include "EmbeddedTemplateFiles.inc"
    {nullptr, {}},
};

const bool kBuiltInTemplateFilesRegistered = [] {
  for (const BuiltInTemplateFile& file : kBuiltInTemplateFiles) {
    if (file.name) RegisterEmbeddedResource(file.name, std::string(file.bytes));
  }
  return true;
}();

}  // namespace

}  // namespace bh
