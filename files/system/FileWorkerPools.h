#pragma once
// The worker threads of the file layer. Blocking file calls never run on
// the application's general pool: the open files (AsyncFile) have a pool of
// their own, and the file-system operations (AsyncFileSys) and directory
// searches share a second one, so that a slow disk behind one kind of work
// cannot hold up the other, and neither competes with the application's
// own blocking jobs. Jobs go to the first (most urgent) list only, so they
// start in the order they were posted; their results come back as tasks on
// the application's normal queue.
//
// Both pools are made during static initialisation and stopped by a
// shutdown hook of the application: the workers are joined and jobs whose
// results have not been delivered are dropped without running them.
#include <cstdint>

#include "core/app/HookKeys.h"

namespace bh {

class ThreadPool;

inline constexpr uint32_t kFileWorkerPoolSize = 16;
// Runs after the other shutdown hooks, which may still close files.
inline constexpr uint32_t kFileWorkerPoolsShutdownHookKey = hook_keys::kStopFileWorkerPools;

// The pool of every AsyncFile operation.
ThreadPool& GetAsyncFilePool();
// The pool of the AsyncFileSys operations and the directory searches.
ThreadPool& GetFileSystemPool();

// Whether either pool has a job waiting or a worker busy; while it does,
// the application's finishing step after the main loop keeps going, so that
// pending file work gets to deliver its results.
bool FileWorkerPoolsBusy();
// What the shutdown hook does: stops both pools.
void StopFileWorkerPools();

}  // namespace bh
