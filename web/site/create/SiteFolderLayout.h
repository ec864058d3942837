#pragma once
// The standard site tree: the built-in folders and files below
// "sites/standard/" from which every new site is made, and the two paced
// loops that build it inside a new site folder. Each loop handles one item
// at a time, sends "Created directory "/"Created file " and the path for
// each, waits 30 ms before the next, and ends with one call of its
// completion: "" when all went well, else the text of the first error.
//
// Main thread. The pending file operation or pause is kept in `cancel`, so
// cancelling the caller's job stops the loop where it is.
#include <functional>
#include <string>
#include <vector>

#include "files/jobs/CancelHandle.h"
#include "files/path/ComponentPath.h"

namespace bh {

inline constexpr char kStandardSitePrefix[] = "sites/standard/";
inline constexpr uint64_t kSiteItemPauseNs = 30'000'000ull;

using ProgressLine = std::function<void(const std::string& line)>;
using StepResult = std::function<void(const std::string& error)>;

// The folders the folder loop creates, relative to the site folder, in
// order: the standard folders in byte order, then the storage folders.
std::vector<std::string> StandardSiteFolders();
// The built-in paths of the standard files, in byte order.
std::vector<std::string> StandardSiteFiles();

void CreateSiteFolders(const ComponentPath& siteFolder, ProgressLine progress, StepResult done,
                       CancelSlotPtr cancel);
void WriteSiteFiles(const ComponentPath& siteFolder, ProgressLine progress, StepResult done, CancelSlotPtr cancel);

}  // namespace bh
