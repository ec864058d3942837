#pragma once
// An open file whose blocking work runs on the file workers. Every
// asynchronous operation is called on the main thread, returns its cancel
// at once and delivers its result to a completion that runs later on the
// main thread, never inside the call. The completion runs exactly once
// unless the operation is cancelled first or the process ends; its last
// argument is the error code (0 for success, FileError.h).
//
// Operations are not ordered per file: they share the file's position and
// may run at the same time. A caller that needs an order issues the next
// operation from the completion of the previous one.
//
// The cancel of an operation may be called on the main thread before the
// completion has run: an operation still waiting is removed, a running one
// is waited for, and the completion never runs. Afterwards it does nothing.
#include <cstdint>
#include <functional>
#include <string>

#include "core/object/IObj.h"
#include "files/jobs/CancelHandle.h"

namespace bh {

using FileCompletion = std::function<void(uint32_t error)>;
using FileDataCompletion = std::function<void(std::string data, uint32_t error)>;
using FileNumberCompletion = std::function<void(uint64_t value, uint32_t error)>;
using FileFlagCompletion = std::function<void(bool value, uint32_t error)>;
// Size, last-write and creation times, the file's identity and the id of
// its partition.
using FileInfoCompletion = std::function<void(uint64_t size, uint64_t lastModified, uint64_t created,
                                              std::string fileId, std::string partitionId, uint32_t error)>;

// The byte-stream part of an asynchronous file.
struct IAsyncStrm : IObj {
  static constexpr InterfaceId kId = 0x7be9ba52u;  // HashName("IAsyncStrm")

  // Without partialOk exactly maxBytes are read: fewer at the end of the
  // file deliver what was read with 5121, and 4294967295 or more is refused
  // with 4673. With partialOk at most maxBytes, fewer at the end, error 0.
  // The data read before a failure is delivered with its code.
  virtual CancelCallable Read(uint64_t maxBytes, bool partialOk, FileDataCompletion completion) = 0;
  virtual CancelCallable Write(std::string data, FileCompletion completion) = 0;
  // whence below zero counts from the start, zero from the position, above
  // zero from the end.
  virtual CancelCallable Seek(int64_t distance, int32_t whence, FileCompletion completion) = 0;
  // Flushes the file's buffers to the disk.
  virtual CancelCallable Flush(bool withMeta, uint32_t mode, FileCompletion completion) = 0;
  // Closes the file at once, on the calling thread; any number of times.
  // Operations issued afterwards deliver 6; those not yet started do too.
  virtual void Close() = 0;

 protected:
  ~IAsyncStrm() = default;
};
static_assert(IAsyncStrm::kId == HashName("IAsyncStrm"));

struct IAsyncFile : IAsyncStrm {
  static constexpr InterfaceId kId = 0x7be269ccu;  // HashName("IAsyncFile")

  virtual CancelCallable GetLength(FileNumberCompletion completion) = 0;
  virtual CancelCallable IsSparse(FileFlagCompletion completion) = 0;
  virtual CancelCallable GetPos(FileNumberCompletion completion) = 0;
  // Times are seconds since 1970.
  virtual CancelCallable GetLMTime(FileNumberCompletion completion) = 0;
  virtual CancelCallable GetLATime(FileNumberCompletion completion) = 0;
  virtual CancelCallable GetCreateTime(FileNumberCompletion completion) = 0;
  // Only flushFirst changes anything: with it, a file opened with "g" is
  // flushed before its times are read.
  virtual CancelCallable GetInfo(bool first, bool flushFirst, bool third, bool fourth, uint32_t fifth,
                                 FileInfoCompletion completion) = 0;
  // On the calling thread; throw the file exceptions.
  virtual uint64_t GetLMTimeSync() = 0;
  virtual std::string GetFileIDSync() = 0;
  virtual bool IsOpen() = 0;
  virtual bool IsReadable() = 0;
  virtual bool IsWritable() = 0;
  // The creation time cannot be set on Linux file systems and keeps its value.
  virtual CancelCallable SetTimes(uint64_t lm, uint64_t la, uint64_t cr, FileCompletion completion) = 0;

 protected:
  ~IAsyncFile() = default;
};
static_assert(IAsyncFile::kId == HashName("IAsyncFile"));

}  // namespace bh
