#include "web/front/SiteFolderCheck.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/app/ThreadPool.h"
#include "files/system/FileWorkerPools.h"

namespace bh {

namespace {

bool ResolvePath(const std::string& path, std::string& resolved) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  if (!real) return false;
  resolved = real.get();
  return true;
}

}  // namespace

bool IsInsideSiteFolder(const ComponentPath& siteFolder, const ComponentPath& relative) {
  if (!IsValidComponentPath(siteFolder)) return false;
  std::string root;
  if (!ResolvePath(JoinPath(siteFolder), root)) return false;
  for (const std::string& component : relative) {
    if (component.empty() || component == "." || component == ".." || component.find('/') != std::string::npos ||
        component.find('\0') != std::string::npos) {
      return false;
    }
  }
  ComponentPath probe = siteFolder;
  probe.insert(probe.end(), relative.begin(), relative.end());
  // The longest part that exists decides: what lies beyond it cannot be
  // opened, and what it resolves to is where a handler would look.
  while (probe.size() > siteFolder.size()) {
    std::string resolved;
    if (ResolvePath(JoinPath(probe), resolved)) {
      return resolved == root || (resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0 &&
                                  (root == "/" || resolved[root.size()] == '/'));
    }
    probe.pop_back();
  }
  return true;
}

CancelCallable CheckInsideSiteFolder(ComponentPath siteFolder, ComponentPath relative,
                                     std::function<void(bool inside)> completion) {
  ThreadPool::JobCancel cancel = GetFileSystemPool().Post(
      [siteFolder = std::move(siteFolder), relative = std::move(relative),
       completion = std::move(completion)]() mutable -> ThreadPool::Result {
        const bool inside = IsInsideSiteFolder(siteFolder, relative);
        return [inside, completion = std::move(completion)] { completion(inside); };
      });
  return [cancel = std::move(cancel)] { cancel(ThreadPool::kCancelWait); };
}

}  // namespace bh
