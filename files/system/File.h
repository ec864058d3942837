#pragma once
// A synchronous open file: every operation runs on the calling thread and
// blocks it, writes one line of the file-access log and throws a file
// exception (or an IStrm exception) on failure. Only regular files open;
// anything else (a folder, a FIFO, a device) is refused with access denied,
// without ever blocking on it.
#include <cstdint>
#include <string>
#include <string_view>

#include "files/path/ComponentPath.h"
#include "files/system/IFile.h"
#include "files/system/ShareTable.h"

namespace bh {

class File : public IFile {
 public:
  File() = default;
  // Closes the file as Close does.
  virtual ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens `path` with the open-mode letters (OpenMode.h), closing the file
  // first when it is open. A failed open leaves the file closed.
  void Open(const ComponentPath& path, std::string_view letters);

  void* Cast(InterfaceId id) override;
  // The plain form: lives in its owner's scope, counting does nothing.
  void AddRef() override {}
  void Release() override {}

  void Write(std::string_view data) override;
  void Flush() override { Flush(true, 0); }
  // GetLength() minus GetPos().
  uint64_t GetReadableBytes() override;
  std::string Read(uint64_t maxBytes, bool partialOk) override;
  void StrongAllocate(uint32_t size) override;
  void Seek(int64_t distance, int32_t whence) override;
  void Flush(bool withMeta, uint32_t mode) override;
  void Close() override;
  bool IsOpen() override { return fd_ >= 0; }
  bool IsReadable() override { return IsOpen() && readable_; }
  bool IsWritable() override { return IsOpen() && writable_; }
  bool IsSparse() override;
  int64_t GetLength() override;
  int64_t GetPos() override;
  uint64_t GetLMTime() override;
  uint64_t GetLATime() override;
  uint64_t GetCreateTime() override;
  void SetTimes(uint64_t lm, uint64_t la, uint64_t cr) override;

 protected:
  // The open behind Open, with the text its log line shows for the request.
  void OpenLogged(const ComponentPath& path, std::string_view letters, const std::string& requestText);
  // The log text of a request to open with `letters`: the property map of
  // the request with its keys as numbers ({1911574673="cwt"}); the path is a
  // list of strings, which the map text leaves out.
  static std::string RequestText(std::string_view letters);

 private:
  enum class Time { Modified, Accessed, Created };
  uint64_t GetTime(Time which, const char* name);
  std::string HandleText() const;
  void CloseHandle();

  int fd_ = -1;
  bool readable_ = false;
  bool writable_ = false;
  bool flushOnClose_ = false;
  bool flushBeforeLMTime_ = false;
  ShareLease share_;
};

}  // namespace bh
