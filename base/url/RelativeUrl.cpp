#include "base/url/RelativeUrl.h"

#include <vector>

#include "base/url/Url.h"

namespace bh {
namespace {

bool HasScheme(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
  }
  return true;
}

std::string RemoveDotSegments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t at = 0;
  const bool absolute = !path.empty() && path.front() == '/';
  if (absolute) at = 1;
  bool trailingSlash = false;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(at, end - at);
    const bool last = end == path.size();
    trailingSlash = false;
    if (segment == ".") {
      trailingSlash = true;
    } else if (segment == "..") {
      if (!out.empty()) out.pop_back();
      trailingSlash = true;
    } else if (!(last && segment.empty())) {
      out.push_back(segment);
    } else {
      trailingSlash = !out.empty();
    }
    at = end + 1;
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result += out[i];
  }
  if (trailingSlash && !out.empty()) result += '/';
  return result;
}

}  // namespace

std::string ResolveRelativeUrl(std::string_view base, std::string_view reference) {
  if (HasScheme(reference)) return std::string(reference);
  Url url = ParseUrl(base);
  if (reference.substr(0, 2) == "//") {
    const std::string scheme = url.scheme.empty() ? "http" : url.scheme;
    return scheme + ":" + std::string(reference);
  }
  std::string_view fragment;
  const size_t hash = reference.find('#');
  std::string_view ref = reference;
  if (hash != std::string_view::npos) {
    fragment = reference.substr(hash + 1);
    ref = reference.substr(0, hash);
  }
  std::string basePath = url.path.empty() ? "/" : url.path;
  const size_t query = basePath.find('?');
  const std::string basePathOnly = query == std::string::npos ? basePath : basePath.substr(0, query);
  std::string path;
  if (ref.empty()) {
    path = basePath;
  } else if (ref.front() == '?') {
    path = basePathOnly + std::string(ref);
  } else {
    std::string_view refPath = ref;
    std::string_view refQuery;
    const size_t q = ref.find('?');
    if (q != std::string_view::npos) {
      refPath = ref.substr(0, q);
      refQuery = ref.substr(q);
    }
    std::string merged;
    if (refPath.front() == '/') {
      merged = std::string(refPath);
    } else {
      merged = basePathOnly.substr(0, basePathOnly.rfind('/') + 1) + std::string(refPath);
    }
    path = RemoveDotSegments(merged) + std::string(refQuery);
  }
  url.path = path;
  url.fragment = std::string(fragment);
  return url.ToString();
}

}  // namespace bh
