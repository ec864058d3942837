#pragma once
// A synchronous open file: every operation runs on the calling thread and
// blocks it, writes one line of the file-access log and throws a file
// exception (or an IStrm exception) on failure. Only regular files open;
// anything else (a folder, a FIFO, a device) is refused with access denied,
// without ever blocking on it.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/ISetup.h"
#include "core/object/PropertyMap.h"
#include "files/path/ComponentPath.h"
#include "files/system/IFile.h"
#include "files/system/ShareTable.h"

namespace bh {

// Made from a property map: "name", the path as a list of strings, and
// "options", the open-mode letters (both keyed by their HashName ids).
class File : public IFile, public ISetup {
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
  // The plain form lives in its owner's scope and counting does nothing;
  // CreateFileObject makes the counted form.
  void AddRef() override {}
  void Release() override {}

  // Opens from "name" and "options" as Open does (a missing or mistyped
  // "name" is an empty path, a mistyped "options" no letters) and answers
  // the map it was given.
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Finish(PropertyMap, const ConstructionStack&) override {}
  void Destroy(PropertyMap) override { Close(); }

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
  // A property map as the log shows it: keys and values as text, entries
  // with an empty text left out (lists of strings, the path among them, show
  // as nothing): {1911574673="cwt"}.
  static std::string PropertyMapText(const PropertyMap& properties);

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

// A counted File made and opened from `properties`; an open that fails
// throws its file exception and frees the object.
InterfacePtr<IFile> CreateFileObject(PropertyMap properties);
// CreateFileObject with {"name": the path, "options": the letters}.
InterfacePtr<IFile> OpenFileObject(const ComponentPath& path, std::string_view letters);

}  // namespace bh
