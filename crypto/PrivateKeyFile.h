#pragma once
// Writing private keys to disk so that only their owner can read them.
#include <string>
#include <string_view>

namespace bh {

// Replaces the file at `path` with `text`, mode 0600 whatever the umask or
// the mode of the file it replaces. The text goes to a temporary file beside
// it (created 0600 from the start, so the key is never readable by others,
// not even for a moment), is flushed to disk and renamed over `path`; the
// folder is flushed too. Returns 0, or the errno of the step that failed, in
// which case `path` is untouched and the temporary file is gone.
int WritePrivateKeyFile(const std::string& path, std::string_view text);

}  // namespace bh
