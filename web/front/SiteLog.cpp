#include "web/front/SiteLog.h"

#include <exception>

#include "core/app/ProcessEntry.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/registry/IEventLog.h"
#include "files/system/IFileSys.h"
#include "files/whole/WholeFileWrite.h"

namespace bh {

void LogSiteLine(std::string text) {
  auto* log = CastTo<IEventLog>(GetAppObject());
  if (!log) return;
  log->Log(1, [text = std::move(text)] { return text; });
}

void CreateFolderPath(const ComponentPath& folder) {
  if (folder.empty()) return;
  try {
    GetFileSystem().CreateDir(folder, DirCreation::WithParents);
  } catch (const std::exception&) {
    // The write that follows fails on its own and drops the batch.
  }
}

void AppendToFileNow(const ComponentPath& path, std::string_view text) {
  try {
    CreateFolderPath(ParentPath(path));
    WriteFileSync(path, text, kAppendOffset, "c");
  } catch (const std::exception&) {
    // A log that cannot be written never stops the site.
  }
}

}  // namespace bh
