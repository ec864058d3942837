#pragma once
// An open file: a byte stream with a position, a length, times and the
// open-mode letters it was opened with.
#include <cstdint>

#include "files/stream/IStrm.h"

namespace bh {

struct IFile : IStrm {
  static constexpr InterfaceId kId = 0x0d502c6eu;  // HashName("IFile")

  using IStrm::Flush;
  // Not supported by files; always throws.
  virtual void StrongAllocate(uint32_t size) = 0;
  // whence below zero counts from the start, zero from the position, above
  // zero from the end.
  virtual void Seek(int64_t distance, int32_t whence) = 0;
  // Flushes the file's buffers to the disk.
  virtual void Flush(bool withMeta, uint32_t mode) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() = 0;
  virtual bool IsReadable() = 0;
  virtual bool IsWritable() = 0;
  virtual bool IsSparse() = 0;
  virtual int64_t GetLength() = 0;
  virtual int64_t GetPos() = 0;
  // Seconds since 1970 (see FileTimes.h for times before 1970).
  virtual uint64_t GetLMTime() = 0;
  virtual uint64_t GetLATime() = 0;
  virtual uint64_t GetCreateTime() = 0;
  // Sets all three times; a 0 is the start of 1970 like any other time.
  virtual void SetTimes(uint64_t lm, uint64_t la, uint64_t cr) = 0;

 protected:
  ~IFile() = default;
};
static_assert(IFile::kId == HashName("IFile"));

}  // namespace bh
