#pragma once
// The asynchronous operations of the file-system object. FileSystem
// inherits them, so that both views answer for the same object; the object
// has no state and every operation is self-contained.
#include "files/system/IAsyncFileSys.h"

namespace bh {

class AsyncFileSys : public IAsyncFileSys {
 public:
  CancelCallable GetFileInfo(const ComponentPath& path, uint32_t request, PathInfoCallback callback) override;
  CancelCallable Remove(const ComponentPath& path, PathErrorCallback callback) override;
  CancelCallable Trash(const ComponentPath& path, PathErrorCallback callback) override;
  CancelCallable FastMove(const ComponentPath& from, const ComponentPath& to, PathErrorCallback callback) override;
  CancelCallable Move(const ComponentPath& from, const ComponentPath& to, PathErrorCallback callback) override;
  CancelCallable GetEmptySpace(const ComponentPath& path, PathNumberCallback callback) override;
  CancelCallable GetPartitionID(const ComponentPath& path, PathTextCallback callback) override;
  CancelCallable IsSamePartition(const ComponentPath& first, const ComponentPath& second,
                                 PathFlagCallback callback) override;
  CancelCallable GetPartitionRoot(const ComponentPath& path, PathCallback callback) override;
  CancelCallable GetWritablePartitionRoot(const ComponentPath& path, PathCallback callback) override;
  CancelCallable CreateDir(const ComponentPath& path, uint32_t known, DirDepthCallback callback) override;

 protected:
  ~AsyncFileSys() = default;

 private:
  CancelCallable PartitionRoot(const char* name, const ComponentPath& path, PathCallback callback);
  CancelCallable MoveJob(const char* name, bool replace, const ComponentPath& from, const ComponentPath& to,
                        PathErrorCallback callback);
};

}  // namespace bh
