#include "web/access/UserHome.h"

#include <memory>
#include <vector>

#include "core/app/PostTask.h"
#include "files/dirs/EnumDirectory.h"
#include "files/system/IAsyncFileSys.h"
#include "files/whole/WholeFileRead.h"
#include "files/whole/WholeFileWrite.h"
#include "web/site/files/TextHelpers.h"

namespace bh {
namespace {

struct UserHomeCopier {
  std::vector<ComponentPath> stack;
  std::function<void(uint32_t)> done;
  CancelSlotPtr operation = MakeCancelSlot();
  ComponentPath destination;
  ComponentPath source;
  std::string name;
};
using UserHomeCopierPtr = std::shared_ptr<UserHomeCopier>;

ComponentPath Below(const ComponentPath& base, const ComponentPath& relative) {
  ComponentPath path = base;
  path.insert(path.end(), relative.begin(), relative.end());
  return path;
}

void CopyNextHomeEntry(const UserHomeCopierPtr& copy);

void CopyHomeFile(const UserHomeCopierPtr& copy, const ComponentPath& relative) {
  CancelHandle read = ReadFileCached(Below(copy->source, relative), 0, ~uint64_t(0),
                                     [copy, relative](std::string data, uint32_t error) {
    copy->operation->Clear();
    if (error != 0) return CopyNextHomeEntry(copy);
    if (!relative.empty() && relative.back().ends_with(".txt")) {
      data = ReplaceAll(data, kUserHomePlaceholder, copy->name);
    }
    CancelHandle write = WriteFileCached(Below(copy->destination, relative), std::move(data), [copy](uint32_t) {
      copy->operation->Clear();
      CopyNextHomeEntry(copy);
    });
    copy->operation->Set([write] { write(); });
  });
  copy->operation->Set([read] { read(); });
}

void CopyHomeFolder(const UserHomeCopierPtr& copy, const ComponentPath& relative) {
  const ComponentPath target = Below(copy->destination, relative);
  copy->operation->Set(GetAsyncFileSys().CreateDir(
      target, static_cast<uint32_t>(target.size() - 1), [copy, relative](uint32_t, uint32_t) {
        copy->operation->Clear();
        copy->operation->Set(EnumDirectory(Below(copy->source, relative), HiddenEntries::Include, kEnumWholeFolder,
                                           [copy, relative](std::vector<std::string> names, uint32_t,
                                                            EnumContinuation) {
                                             copy->operation->Clear();
                                             for (std::string& name : names) {
                                               ComponentPath entry = relative;
                                               entry.push_back(std::move(name));
                                               copy->stack.push_back(std::move(entry));
                                             }
                                             CopyNextHomeEntry(copy);
                                           }));
      }));
}

void CopyNextHomeEntry(const UserHomeCopierPtr& copy) {
  if (copy->stack.empty()) {
    copy->done(0);
    return;
  }
  ComponentPath relative = std::move(copy->stack.back());
  copy->stack.pop_back();
  copy->operation->Set(AsyncGetFileInfo(
      GetAsyncFileSys(), Below(copy->destination, relative), [copy, relative](bool isFolder, bool isFile) {
        copy->operation->Clear();
        if (isFolder || isFile) return CopyNextHomeEntry(copy);
        copy->operation->Set(AsyncGetFileInfo(GetAsyncFileSys(), Below(copy->source, relative),
                                              [copy, relative](bool sourceFolder, bool sourceFile) {
                                                copy->operation->Clear();
                                                if (sourceFolder) return CopyHomeFolder(copy, relative);
                                                if (sourceFile) return CopyHomeFile(copy, relative);
                                                CopyNextHomeEntry(copy);
                                              }));
      }));
}

}  // namespace

bool IsUsableUserHomeName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name == kUserHomeTemplate) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  }
  return true;
}

CancelCallable CreateUserHome(const ComponentPath& siteFolder, const std::string& templateName,
                              const std::string& userName, std::function<void(uint32_t)> done) {
  const bool usable = (templateName == kUserHomeTemplate || IsUsableUserHomeName(templateName)) &&
                      IsUsableUserHomeName(userName) && !siteFolder.empty();
  if (!usable) return PostCancellableToMainThread([done = std::move(done)] { done(3); });
  auto copy = std::make_shared<UserHomeCopier>();
  copy->done = std::move(done);
  copy->destination = Below(siteFolder, {"users", userName});
  copy->source = Below(siteFolder, {"users", templateName});
  copy->name = userName;
  copy->stack.emplace_back();
  CancelSlotPtr operation = copy->operation;
  operation->Set(PostCancellableToMainThread([copy] {
    copy->operation->Clear();
    CopyNextHomeEntry(copy);
  }));
  return [operation] { operation->Cancel(); };
}

CancelCallable UserHomeExists(const ComponentPath& siteFolder, const std::string& userName,
                              std::function<void(bool, uint32_t)> done) {
  if (!IsUsableUserHomeName(userName) || siteFolder.empty()) {
    return PostCancellableToMainThread([done = std::move(done)] { done(false, 3); });
  }
  return AsyncGetFileInfo(GetAsyncFileSys(), Below(siteFolder, {"users", userName}),
                          [done = std::move(done)](bool isFolder, bool isFile) { done(isFolder || isFile, 0); });
}

}  // namespace bh
