#pragma once
// Icons of the icon cache as handles of the window system. The cache keeps
// each picture for the life of the process; the window system wants an icon
// handle. The handle made for a picture is kept and given out again, so the
// same cached icon is always the same handle and none is made per request.
//
// Main thread only.
#include "platform/ArgbIcon.h"
#include "winsys/window/WindowRecords.h"

namespace bh {

// The handle of `picture` in the current drawing layer; 0 for a null
// picture or when there is no drawing layer. Never destroy it.
platform::ObjectHandle IconObjectFor(const platform::IconHandle& picture);

}  // namespace bh
