#pragma once
// One running instance per user: a lock file held with flock, and a local
// socket beside it on which the running instance takes commands ("-raise",
// "-closenow") from instances started after it. Both live in a folder of the
// user's own (mode 0700): $XDG_RUNTIME_DIR/<app name>, else
// /tmp/<app name>-<uid>. A command is taken only from a peer that runs as
// the same user; any other is refused unread.
#include <cstdint>
#include <functional>
#include <string>

#include "net/NetError.h"

namespace bh {

// The folder of the lock and the socket; empty when it cannot be made or is
// not the user's own.
std::string InstanceFolder();

// Takes the lock for `instanceName` (empty: the program's one instance).
// Answers the callable that releases it, or an empty callable when another
// process holds it. A lock that cannot be taken at all (no folder) answers
// a held lock that releases nothing, so that the program still starts.
std::function<void()> SingleInstanceLock(const std::string& instanceName);

// Hands `command` to the running instance; true when it took it.
bool SendToRunningInstance(const std::string& instanceName, const std::string& command);

// Listens for commands; `onCommand` and `onError` run on the main thread of
// the process's application. Answers the callable that stops listening (no
// handler runs after it returned).
std::function<void()> StartCommandListener(const std::string& instanceName,
                                           std::function<void(std::string)> onCommand,
                                           std::function<void(NetErrorCode)> onError);

}  // namespace bh
