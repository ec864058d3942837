#pragma once
// The one implementation of IFileSys, on POSIX calls. Operations that use
// others call them through the interface, each writing its own log line.
// The same object answers IAsyncFileSys with the asynchronous operations.
#include "files/system/AsyncFileSys.h"
#include "files/system/IFileSys.h"

namespace bh {

class FileSystem final : public IFileSys, public AsyncFileSys {
 public:
  void* Cast(InterfaceId id) override;
  void AddRef() override {}
  void Release() override {}

  bool IsDirectory(const ComponentPath& path) override;
  bool IsFile(const ComponentPath& path) override;
  PathKind IsFileOrDirectory(const ComponentPath& path) override;
  bool IsWritable(const ComponentPath& path) override;
  uint64_t GetLastModifiedTime(const ComponentPath& path) override;
  uint64_t GetLastAccessTime(const ComponentPath& path) override;
  uint64_t GetCreateTime(const ComponentPath& path) override;
  uint64_t GetLength(const ComponentPath& path) override;
  uint64_t GetEmptySpace(const ComponentPath& path) override;
  std::string GetFileID(const ComponentPath& path) override;
  std::string GetPartitionID(const ComponentPath& path) override;
  ComponentPath GetPartitionRoot(const ComponentPath& path) override;
  ComponentPath GetWritablePartitionRoot(const ComponentPath& path) override;
  bool IsSamePartition(const ComponentPath& first, const ComponentPath& second) override;

  void SetTimes(const ComponentPath& path, uint64_t lm, uint64_t la, uint64_t cr) override;
  void CreateDir(const ComponentPath& path, DirCreation creation) override;
  void Trash(const ComponentPath& path) override;
  void Remove(const ComponentPath& path) override;
  void Rename(const ComponentPath& from, const ComponentPath& to, uint32_t mode) override;
  void Move(const ComponentPath& from, const ComponentPath& to) override;
  void Copy(const ComponentPath& from, const ComponentPath& to, CopyMode mode) override;
  void Link(const ComponentPath& target, const ComponentPath& link) override;

  bool IsExecutableType(std::string_view name) override;
  void LaunchShellCmd(const std::vector<std::string>& command, uint32_t mode) override;
  void LaunchWithParams(const std::string& program, const std::vector<std::string>& parameters,
                        const ComponentPath& folder) override;
  void Launch(const std::string& target) override;
  void LaunchContainingFolder(const ComponentPath& path) override;

 private:
  enum class Kind { Directory, File, Any };
  enum class Time { Modified, Accessed, Created };
  bool Exists(const ComponentPath& path, Kind kind, const char* name);
  uint64_t GetTime(const ComponentPath& path, Time which, const char* name);
  ComponentPath ClimbToPartitionRoot(const ComponentPath& path, bool writableOnly);
};

}  // namespace bh
