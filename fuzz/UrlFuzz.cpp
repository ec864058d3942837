// Addresses, query strings and percent-encoding. Whatever the component
// encoder makes of a text decodes back to that text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/url/PercentEncoding.h"
#include "base/url/QueryString.h"
#include "base/url/Url.h"
#include "base/url/UrlRequestParts.h"
#include "core/object/PropertyMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bh::Url url = bh::ParseUrl(text);
  url.ToString();
  bh::IsValidHttpUrl(text);
  bh::IsValidHostName(text);
  bh::SplitUrl(text);
  bh::SplitAtQuery(text);
  bh::ReplaceUrlPath(text, "/p?q");
  bh::ParseQueryString(text);
  bh::UrlHeaderLines(url.header);
  bh::UrlCookieHeaderValue(url.cookie);
  bh::UrlDecode(text);
  bh::EncodeUri(text);
  bh::EncodeUriKeepEscapes(text);
  if (bh::UrlDecode(bh::EncodeUriComponent(text)) != text) std::abort();
  return 0;
}
