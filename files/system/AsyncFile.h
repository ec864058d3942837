#pragma once
// The asynchronous open file. AsyncFile::Setup opens a file on a worker of
// the AsyncFile pool and hands the new file (or the error code) to its
// completion on the main thread; the file's operations (IAsyncFile.h) then
// run on the same pool. Every call and completion writes a line of the
// file-access log.
//
// The descriptor is shared between the file and the operations in flight:
// closing the file, or dropping its last reference, while an operation
// waits or runs never lets that operation reach another file that reuses
// the descriptor's number. An operation that has not started when the file
// is closed delivers 6 without touching the file; one that runs finishes on
// the descriptor, which is closed when the last of them ends.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/lifetime/InterfacePtr.h"
#include "files/path/ComponentPath.h"
#include "files/system/IAsyncFile.h"
#include "files/system/ShareTable.h"

namespace bh {

class AsyncFile : public IAsyncFile {
 public:
  // The new file, or none with the error code.
  using SetupCompletion = std::function<void(InterfacePtr<IAsyncFile> file, uint32_t error)>;

  // Opens `path` with the open-mode letters of OpenMode.h ("r", "ro", "w",
  // "cwt", "cwe" ...). The completion runs once on the main thread unless
  // the open is cancelled first; a file it does not keep a reference to is
  // closed and freed right after it returns. The cancel removes a waiting
  // open or waits for a running one, and closes a file that was opened.
  static CancelCallable Setup(const ComponentPath& path, std::string_view letters, SetupCompletion completion);

  // Closes the file as Close does.
  virtual ~AsyncFile();
  AsyncFile(const AsyncFile&) = delete;
  AsyncFile& operator=(const AsyncFile&) = delete;

  void* Cast(InterfaceId id) override;
  // The counted form (RefCounted<AsyncFile>) supplies the working count.
  void AddRef() override {}
  void Release() override {}

  CancelCallable Read(uint64_t maxBytes, bool partialOk, FileDataCompletion completion) override;
  CancelCallable Write(std::string data, FileCompletion completion) override;
  CancelCallable Seek(int64_t distance, int32_t whence, FileCompletion completion) override;
  CancelCallable Flush(bool withMeta, uint32_t mode, FileCompletion completion) override;
  void Close() override;
  CancelCallable GetLength(FileNumberCompletion completion) override;
  CancelCallable IsSparse(FileFlagCompletion completion) override;
  CancelCallable GetPos(FileNumberCompletion completion) override;
  CancelCallable GetLMTime(FileNumberCompletion completion) override;
  CancelCallable GetLATime(FileNumberCompletion completion) override;
  CancelCallable GetCreateTime(FileNumberCompletion completion) override;
  CancelCallable GetInfo(bool first, bool flushFirst, bool third, bool fourth, uint32_t fifth,
                         FileInfoCompletion completion) override;
  uint64_t GetLMTimeSync() override;
  std::string GetFileIDSync() override;
  bool IsOpen() override { return descriptor_ != nullptr; }
  bool IsReadable() override { return IsOpen() && readable_; }
  bool IsWritable() override { return IsOpen() && writable_; }
  CancelCallable SetTimes(uint64_t lm, uint64_t la, uint64_t cr, FileCompletion completion) override;

  // The open-mode letters that a file kept: "r", "w", "f" (flush on close)
  // and "g" (flush before reading the last-write time).
  struct Flags {
    bool readable = false;
    bool writable = false;
    bool flushOnClose = false;
    bool flushBeforeLMTime = false;
  };

  // An open descriptor, shared by the file and its operations in flight.
  struct Descriptor {
    int fd = -1;
    ShareLease lease;
    // Set when the file is closed: operations that have not started yet
    // leave the descriptor alone.
    std::atomic<bool> closed{false};
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Closes the descriptor, then lets the share table forget the open.
    ~Descriptor();
  };
  using DescriptorPtr = std::shared_ptr<Descriptor>;

 protected:
  AsyncFile(ComponentPath path, DescriptorPtr descriptor, Flags flags, std::function<void()> onClose);

 private:
  template <class Result, class Work, class Finish>
  CancelCallable PostJob(uint8_t usage, Work work, Finish finish);
  CancelCallable PostClosed(std::function<void(const std::string& ids)> deliver);
  // GetPos and the three times: a number, 0 with an error.
  CancelCallable NumberQuery(const char* name, uint8_t usage, std::function<uint32_t(int fd, uint64_t& value)> query,
                             FileNumberCompletion completion);
  std::string IdsText() const;
  int Handle() const { return descriptor_ ? descriptor_->fd : -1; }

  // Destroyed in the reverse order: the close callback first, the path last.
  ComponentPath path_;
  DescriptorPtr descriptor_;
  bool readable_;
  bool writable_;
  bool flushOnClose_;
  bool flushBeforeLMTime_;
  std::function<void()> onClose_;
};

}  // namespace bh
