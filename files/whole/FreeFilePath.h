#pragma once
// Free numbered file names: photo.jpg, then photo(1).jpg, photo(2).jpg and
// so on; a name that carries a number already goes on from it. Used where a
// file is stored under a name that may be taken.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "files/jobs/CancelHandle.h"
#include "files/path/ComponentPath.h"
#include "files/FileIds.h"

namespace bh {

// Names are cut to fit within this many bytes.
inline constexpr size_t kNumberedNameMaxBytes = 253;

// The next name of the series: the base (the name without its extension)
// without a final "(digits)" of up to six digits, then "(n+1)", then the
// extension. photo(1).jpg gives photo(2).jpg, archive.tar.gz gives
// archive.tar(1).gz.
std::string NextNumberedName(std::string_view name, uint32_t mode);

using FreePathCompletion = std::function<void(ComponentPath path, uint32_t error)>;

// The first name of the series of the path's last component that no file
// or folder takes in the path's folder, or an empty path with the error: 3
// for an empty path or a parent that is not a folder, the query's error for
// a parent that cannot be examined. Main thread; the completion runs once
// on the main thread, never inside the call. Nothing reserves the name.
CancelHandle FindFreePathAsync(const ComponentPath& path, uint32_t mode, FreePathCompletion completion);

}  // namespace bh
