#include "files/system/FileWorkerPools.h"

#include "core/app/Application.h"
#include "core/app/ThreadPool.h"

namespace bh {

// Never destroyed: the pools end from the shutdown hook, and a static
// destructor must not find threads to join at a time when the objects their
// jobs use may already be gone.
ThreadPool& GetAsyncFilePool() {
  static ThreadPool* pool = new ThreadPool(kFileWorkerPoolSize);
  return *pool;
}

ThreadPool& GetFileSystemPool() {
  static ThreadPool* pool = new ThreadPool(kFileWorkerPoolSize);
  return *pool;
}

bool FileWorkerPoolsBusy() {
  for (ThreadPool* pool : {&GetAsyncFilePool(), &GetFileSystemPool()}) {
    if (pool->WaitingJobCount() != 0 || pool->BusyCount() != 0) return true;
  }
  return false;
}

void StopFileWorkerPools() {
  GetAsyncFilePool().Stop();
  GetFileSystemPool().Stop();
}

namespace {

// Made before start-up, on the main thread, before other threads could race
// to make them.
[[maybe_unused]] const bool kPoolsMade = [] {
  GetAsyncFilePool();
  GetFileSystemPool();
  AddBusyCheck([] { return FileWorkerPoolsBusy(); });
  AddShutdownHook(kFileWorkerPoolsShutdownHookKey, [] { StopFileWorkerPools(); });
  return true;
}();

}  // namespace

}  // namespace bh
