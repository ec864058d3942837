#pragma once
// The site front's lines in the application's main log (level 1), and the
// small synchronous file steps of the access log's final flush.
#include <string>
#include <string_view>

#include "files/path/ComponentPath.h"

namespace bh {

// Enters `text` at level 1 in the application object's event log; nothing
// when there is none.
void LogSiteLine(std::string text);

// Creates the folder and its parents; failures are ignored (the write that
// follows reports nothing either).
void CreateFolderPath(const ComponentPath& folder);
// Appends `text` at the end of the file, creating it and its folder;
// failures are ignored.
void AppendToFileNow(const ComponentPath& path, std::string_view text);

}  // namespace bh
