#include "web/front/RequestPath.h"

#include "base/url/PercentEncoding.h"
#include "base/url/QueryString.h"
#include "base/url/Url.h"
#include "files/path/SafeFileName.h"

namespace bh {

RequestPath::RequestPath(std::string_view target) {
  const auto [rawPathSpan, querySpan] = SplitAtQuery(target);
  const std::string_view rawPath = rawPathSpan.View();
  query = std::string(querySpan.View());
  parameters = ParseQueryString(query);

  if (rawPath.empty()) {
    notPagePath = true;
    return;
  }
  if (rawPath.front() != '/') {
    notPagePath = true;
    path = UrlDecode(rawPath);
    return;
  }
  if (rawPath == "/") {
    isFolder = true;
    path = "/";
    return;
  }
  std::string_view inner = rawPath.substr(1);
  if (rawPath.back() == '/') {
    trailingSlash = true;
    isFolder = true;
    if (rawPath == "//") {
      notPagePath = true;
      path = UrlDecode(rawPath);
      return;
    }
    inner.remove_suffix(1);
  }
  // Split before decoding, so that an encoded slash stays in its segment.
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t slash = inner.find('/', start);
    pieces.emplace_back(inner.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  segments = UrlDecodeEach(std::move(pieces));
  path = UrlDecode(rawPath);
}

bool RequestPath::IsValidPagePath() const {
  if (notPagePath || segments.size() > kMaxSegments) return false;
  for (const std::string& segment : segments) {
    if (MakeSafeFileName(segment, kSafeNameLimit) != segment) return false;
    if (segment.size() >= 2 && segment[0] == '0' && segment[1] == '_') return false;
  }
  return true;
}

CancelHandle AppendToFileEndAsync(const ComponentPath& path, std::string text, WholeWriteCompletion completion) {
  return WriteFileAsync(path, std::move(text), kAppendOffset, "c", std::move(completion));
}

}  // namespace bh
