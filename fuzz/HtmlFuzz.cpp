// HTML documents, tag trees and character references.
#include <cstdint>
#include <string_view>

#include "base/html/HtmlEntities.h"
#include "base/html/HtmlParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bh::ParseHtml(text);
  bh::ParseTagTree(text);
  bh::DecodeHtmlEntities(text);
  bh::DecodeXmlEntities(text);
  return 0;
}
