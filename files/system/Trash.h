#pragma once
// The user's trash in the freedesktop layout: the item moves into
// "files" of the trash folder and a "<name>.trashinfo" in "info" records
// where it came from and when. Items on the home partition go to
// $XDG_DATA_HOME/Trash (else ~/.local/share/Trash); items on another
// partition go to ".Trash-<uid>" at the top of that partition.
#include <cstdint>
#include <string>

namespace bh {

// 0 when the item went to the trash, 2 when nothing is at `systemPath`
// (which callers count as done), otherwise the code of the failure.
uint32_t MoveToTrash(const std::string& systemPath);

}  // namespace bh
