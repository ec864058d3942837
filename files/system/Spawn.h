#pragma once
// Starting another program without waiting for it. The program gets its
// arguments as separate strings, never through a shell, so no text handed
// over can change what runs.
#include <string>
#include <vector>

namespace bh {

// Starts `program` (searched on PATH when it holds no "/") with `arguments`
// after its own name, in `workingFolder` unless that is empty, in a session
// of its own with the default signal handling. The child is reaped in the
// background. Returns 0, or the errno of the failed start.
int SpawnDetached(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingFolder = {});

}  // namespace bh
