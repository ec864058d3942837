#pragma once
// Whether a path below a site folder, once symbolic links are followed,
// still lies inside that folder. The router asks before it hands a page,
// forum or file-area path to a handler, so that a link planted in a site
// (by an upload, an unpacked archive or a careless administrator) cannot
// lead a request to a file elsewhere on the machine.
//
// Main thread. The check runs on the file-system workers; the completion
// runs once on the main thread, never inside the call, unless the returned
// cancel is called first.
#include <functional>

#include "files/jobs/CancelHandle.h"
#include "files/path/ComponentPath.h"

namespace bh {

// `relative` is appended to `siteFolder`. The longest leading part of the
// result that exists is resolved; the answer is true when it resolves to the
// site folder itself or to something below it. A path that does not exist
// at all below the site folder is inside (nothing can be served from it).
CancelCallable CheckInsideSiteFolder(ComponentPath siteFolder, ComponentPath relative,
                                     std::function<void(bool inside)> completion);

// The synchronous form, for the workers.
bool IsInsideSiteFolder(const ComponentPath& siteFolder, const ComponentPath& relative);

}  // namespace bh
