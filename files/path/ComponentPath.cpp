#include "files/path/ComponentPath.h"

#include <utility>

namespace bh {
namespace {

constexpr size_t kMaxExtensionSpan = 12;  // the dot and at most 11 bytes

}  // namespace

ComponentPath SplitPath(std::string_view path) {
  ComponentPath components;
  size_t pos = 0;
  while (true) {
    while (pos < path.size() && path[pos] == '/') ++pos;
    if (pos >= path.size()) break;
    const size_t next = path.find('/', pos);
    if (next == std::string_view::npos) {
      components.emplace_back(path.substr(pos));
      break;
    }
    components.emplace_back(path.substr(pos, next - pos));
    pos = next + 1;
  }
  return components;
}

std::string JoinComponents(const ComponentPath& path) {
  std::string joined;
  bool first = true;
  for (const std::string& component : path) {
    if (!first && !joined.empty()) joined += '/';
    joined += component;
    first = false;
  }
  return joined;
}

std::string JoinPath(const ComponentPath& path) {
  std::string joined = JoinComponents(path);
  if (joined.empty()) return joined;
  return "/" + joined;
}

std::string LastPathComponent(const ComponentPath& path) { return path.empty() ? std::string() : path.back(); }

ComponentPath ParentPath(ComponentPath path) {
  if (!path.empty()) path.pop_back();
  return path;
}

std::vector<std::string> StringListConcat(std::vector<std::string> first, std::vector<std::string> second) {
  if (first.empty()) return second;
  first.insert(first.end(), std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()));
  return first;
}

bool IsRelativePath(std::string_view path) { return !path.empty() && path[0] != '/'; }

bool IsValidPathComponent(std::string_view component) {
  if (component.empty() || component == "." || component == "..") return false;
  return component.find('/') == std::string_view::npos && component.find('\0') == std::string_view::npos;
}

bool IsValidComponentPath(const ComponentPath& path) {
  for (const std::string& component : path) {
    if (!IsValidPathComponent(component)) return false;
  }
  return true;
}

std::string_view FindFileExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot > kMaxExtensionSpan) return name.substr(name.size());
  return name.substr(dot);
}

std::string RemoveFileExtension(std::string name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.size() - dot > kMaxExtensionSpan) return name;
  name.resize(dot);
  return name;
}

}  // namespace bh
