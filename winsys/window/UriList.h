#pragma once
// The local file paths of a text/uri-list (RFC 2483) as drag-and-drop
// sources hand it over: one URI a line, CR LF or LF, '#' starts a comment.
// Only file URIs of this machine ("file:///" or "file://localhost/") count;
// their percent escapes are decoded, and a URI with a broken escape or one
// that decodes to a NUL is dropped. Paths are UTF-8 bytes made UTF-16.
#include <string>
#include <string_view>
#include <vector>

namespace bh::platform {

std::vector<std::u16string> LocalPathsOfUriList(std::string_view list);

}  // namespace bh::platform
