#include "files/path/SafeFileName.h"

#include <utility>

#include "base/text/Utf8.h"

namespace bh {
namespace {

constexpr size_t kIdentifierLimit = 64;

bool IsReserved(char c) {
  switch (c) {
    case '>': case '<': case '|': case '"': case '?': case '*': case ':': case '/': case '\\': return true;
    default: return false;
  }
}

bool IsEdgeChar(char c) { return c == '~' || c == '.'; }

enum class CutRule { Plain, KeepExtension };

std::string MakeSafe(std::string name, size_t maxLength, CutRule rule) {
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  name = ReplaceInvalidUtf8(name);
  if (name.empty()) return "_";
  size_t first = 0;
  size_t last = name.size();
  while (first < last && static_cast<unsigned char>(name[first]) <= 0x20) ++first;
  while (last > first && static_cast<unsigned char>(name[last - 1]) <= 0x20) --last;
  if (first == last) return "_";
  name = name.substr(first, last - first);
  if (name.size() > maxLength) {
    const std::string_view extension =
        rule == CutRule::KeepExtension ? FindFileExtension(name) : std::string_view();
    if (!extension.empty() && extension.size() <= maxLength) {
      const std::string kept(extension);
      name.resize(maxLength - kept.size());
      name += kept;
    } else {
      name.resize(maxLength);
    }
  }
  if (name.empty()) return "_";
  if (IsEdgeChar(name.front())) name.front() = '_';
  if (IsEdgeChar(name.back())) name.back() = '_';
  for (char& c : name) {
    if (IsReserved(c)) c = '_';
  }
  return name;
}

bool IsDriveComponent(const std::string& component) {
  if (component.size() != 2 || component[1] != ':') return false;
  const char c = component[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string MakeSafeFileName(std::string name, size_t maxLength) {
  return MakeSafe(std::move(name), maxLength, CutRule::Plain);
}

std::string TruncateFileName(std::string name, size_t maxLength) {
  return MakeSafe(std::move(name), maxLength, CutRule::KeepExtension);
}

std::vector<std::string> MakeSafeFileNames(std::vector<std::string> names, size_t maxLength) {
  for (std::string& name : names) name = MakeSafeFileName(std::move(name), maxLength);
  return names;
}

ComponentPath MakeSafePath(ComponentPath path, size_t maxFolderLength, size_t maxFileLength) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (i == 0 && IsDriveComponent(path[i])) continue;
    if (i + 1 == path.size()) {
      path[i] = TruncateFileName(std::move(path[i]), maxFileLength);
    } else {
      path[i] = MakeSafeFileName(std::move(path[i]), maxFolderLength);
    }
  }
  return path;
}

std::string MakeIdentifier(std::string_view text) {
  std::string id(text.substr(0, kIdentifierLimit));
  for (char& c : id) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!keep) c = '_';
  }
  return id;
}

}  // namespace bh
