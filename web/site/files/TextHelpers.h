#pragma once
// Small text and address helpers shared by the site code. All but
// AsyncGetFileInfo are pure.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/jobs/CancelHandle.h"
#include "files/path/ComponentPath.h"
#include "net/address/PackedAddress.h"

namespace bh {

struct IAsyncFileSys;

// Every run of blanks (bytes 0x00-0x20 and the Unicode spaces of the user
// name rules) becomes one space; none at either end.
std::string CollapseWhitespace(std::string_view text);

// "1.2.3.4:80", "[::1]:8080", or an address alone with `defaultPort` (0: no
// default). Empty for host names, bad ports and IPv6 without brackets.
PackedAddress ParseHostPort(std::string_view text, uint16_t defaultPort);

// Delivers (is a folder, is a file); a missing path gives two false values.
using FileKindCompletion = std::function<void(bool isFolder, bool isFile)>;
[[nodiscard]] CancelCallable AsyncGetFileInfo(IAsyncFileSys& files, const ComponentPath& path,
                                              FileKindCompletion completion);

// Left to right, without overlaps; replacements are not searched again.
std::string ReplaceAll(std::string_view text, std::string_view pattern, std::string_view replacement);

// The pieces between separators, as views into `text`; empty pieces count.
// An empty separator gives the whole text; an empty text gives no piece.
std::vector<std::string_view> SplitAtString(std::string_view text, std::string_view separator);

// A file name for new content from its title: lower-case ASCII letters,
// digits, "-", other letters as typed, words joined by "_", at most 253
// bytes. An empty title gives the local time.
std::string MakeContentFileName(std::string title);

}  // namespace bh
