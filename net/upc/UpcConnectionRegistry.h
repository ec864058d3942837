#pragma once
// The transport's live connections as children of one process-wide tree
// object, made on the first request: it adopts the connections open at that
// moment, receives each new one as it starts, and a reaper on the one-second
// tick drops the children that have closed. The application's quit hook
// destroys it. Main thread only.
#include "core/object/IObj.h"

namespace bh {

class Application;
class UpcSocket;

// The registry's IObj face, no reference added; made on the first call.
IObj* GetUpcConnectionRegistry();
// Whether the registry exists (connections push themselves onto it).
bool UpcConnectionRegistryExists();
// Adds a starting connection when the registry exists.
void AddToUpcConnectionRegistry(UpcSocket& socket);
// Runs the reaper's pass now (the tick runs it once a second).
void ReapUpcConnectionRegistry();
// Destroys the registry and releases it (the quit hook).
void DestroyUpcConnectionRegistry();
void InstallUpcTransportHooks(Application& app);

}  // namespace bh
