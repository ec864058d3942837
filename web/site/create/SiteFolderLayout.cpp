#include "web/site/create/SiteFolderLayout.h"

#include <algorithm>
#include <memory>

#include "core/app/Application.h"
#include "core/object/HashName.h"
#include "core/time/Clock.h"
#include "files/error/FileError.h"
#include "files/resources/EmbeddedResources.h"
#include "files/system/IAsyncFileSys.h"
#include "files/whole/WholeFileWrite.h"

namespace bh {
namespace {

bool StartsWithStandardPrefix(const std::string& path) {
  return path.compare(0, sizeof(kStandardSitePrefix) - 1, kStandardSitePrefix) == 0;
}

ComponentPath SiteItemTarget(const ComponentPath& siteFolder, const std::string& relative) {
  ComponentPath target = siteFolder;
  for (std::string& part : SplitPath(relative)) target.push_back(std::move(part));
  return target;
}

// The state of one loop: what is left, in order, and the caller's ends.
struct SiteItemLoop {
  ComponentPath siteFolder;
  std::vector<std::string> items;
  size_t next = 0;
  bool files = false;
  ProgressLine progress;
  StepResult done;
  CancelSlotPtr cancel;
};

void RunSiteItem(const std::shared_ptr<SiteItemLoop>& loop);

void OnSiteItemDone(const std::shared_ptr<SiteItemLoop>& loop, const ComponentPath& target, uint32_t error) {
  loop->cancel->Clear();
  const bool ok = loop->files ? error == 0
                              : (error == 0 || error == file_error::kFileExists || error == file_error::kAlreadyExists);
  if (!ok) {
    loop->done((loop->files ? "Error creating file: " : "Error creating directory: ") + SystemErrorText(error) +
               "\n at " + JoinPath(target));
    return;
  }
  loop->progress((loop->files ? "Created file " : "Created directory ") + JoinPath(target));
  loop->cancel->Set(GetApplication().ScheduleAt(MonotonicNanoseconds() + kSiteItemPauseNs, [loop] {
    loop->cancel->Clear();
    RunSiteItem(loop);
  }));
}

void RunSiteItem(const std::shared_ptr<SiteItemLoop>& loop) {
  if (loop->next >= loop->items.size()) {
    loop->done("");
    return;
  }
  const std::string item = loop->items[loop->next++];
  if (!loop->files) {
    ComponentPath target = SiteItemTarget(loop->siteFolder, item);
    const uint32_t known = static_cast<uint32_t>(target.size() - 1);
    loop->cancel->Set(GetAsyncFileSys().CreateDir(target, known, [loop, target](uint32_t, uint32_t error) {
      OnSiteItemDone(loop, target, error);
    }));
    return;
  }
  ComponentPath target = SiteItemTarget(loop->siteFolder, item.substr(sizeof(kStandardSitePrefix) - 1));
  std::string content;
  try {
    content = LoadEmbeddedResource(HashName(item));
  } catch (const std::exception&) {
    // A built-in file that cannot be unpacked is a broken build; the site
    // would miss it, so the creation stops here.
    loop->done("Error creating file: " + SystemErrorText(file_error::kFileNotFound) + "\n at " + JoinPath(target));
    return;
  }
  CancelHandle handle = WriteFileAsync(target, std::move(content), 0, "ct", [loop, target](uint32_t error) {
    OnSiteItemDone(loop, target, error);
  });
  loop->cancel->Set([handle] { handle(); });
}

void StartSiteItemLoop(const ComponentPath& siteFolder, std::vector<std::string> items, bool files,
                       ProgressLine progress, StepResult done, CancelSlotPtr cancel) {
  auto loop = std::make_shared<SiteItemLoop>();
  loop->siteFolder = siteFolder;
  loop->items = std::move(items);
  loop->files = files;
  loop->progress = std::move(progress);
  loop->done = std::move(done);
  loop->cancel = std::move(cancel);
  RunSiteItem(loop);
}

}  // namespace

std::vector<std::string> StandardSiteFolders() {
  std::vector<std::string> all = GetBuiltInDirectoryList();
  std::sort(all.begin(), all.end());
  std::vector<std::string> folders;
  for (const std::string& folder : all) {
    if (StartsWithStandardPrefix(folder)) folders.push_back(folder.substr(sizeof(kStandardSitePrefix) - 1));
  }
  for (const char* storage : {"0_site", "0_site/settings", "0_site/users", "0_site/storage", "0_site/https",
                              "0_site/logs"}) {
    folders.emplace_back(storage);
  }
  return folders;
}

std::vector<std::string> StandardSiteFiles() {
  std::vector<std::string> all = GetBuiltInFileList();
  std::sort(all.begin(), all.end());
  std::vector<std::string> files;
  for (std::string& file : all) {
    if (StartsWithStandardPrefix(file)) files.push_back(std::move(file));
  }
  return files;
}

void CreateSiteFolders(const ComponentPath& siteFolder, ProgressLine progress, StepResult done,
                       CancelSlotPtr cancel) {
  StartSiteItemLoop(siteFolder, StandardSiteFolders(), false, std::move(progress), std::move(done),
                    std::move(cancel));
}

void WriteSiteFiles(const ComponentPath& siteFolder, ProgressLine progress, StepResult done, CancelSlotPtr cancel) {
  StartSiteItemLoop(siteFolder, StandardSiteFiles(), true, std::move(progress), std::move(done), std::move(cancel));
}

}  // namespace bh
