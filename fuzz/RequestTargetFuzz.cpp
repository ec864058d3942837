// Request targets as a visitor sends them. A target the router accepts as
// a page path names nothing outside the site folder and none of the
// system's own files; the forward-table lookup keeps the matched prefix.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/object/PropertyMap.h"
#include "web/front/ForwardedFor.h"
#include "web/front/RequestPath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view target(reinterpret_cast<const char*>(data), size);
  const bh::RequestPath parsed(target);
  if (parsed.IsValidPagePath()) {
    for (const std::string& segment : parsed.segments) {
      if (segment.empty() || segment == "." || segment == ".." ||
          segment.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos ||
          (segment.size() >= 2 && segment[0] == '0' && segment[1] == '_')) {
        std::abort();
      }
    }
  }
  static const bh::PropertyMap table = [] {
    bh::PropertyMap entry;
    entry.Set(bh::Value("target"), bh::Value("http://127.0.0.1:9/base"));
    bh::PropertyMap t;
    t.Set(bh::Value("/app"), bh::Value(entry));
    t.Set(bh::Value("/app/x"), bh::Value(entry));
    return t;
  }();
  bh::PropertyMap creation;
  if (bh::LookUpForward(table, target, creation)) {
    const std::string& source = creation.GetById(bh::kProxySourceKey).GetString();
    if (source != "/app" && source != "/app/x") std::abort();
  }
  return 0;
}
