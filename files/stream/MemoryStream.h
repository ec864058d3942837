#pragma once
// An IStrm over one growable byte buffer: writes append, reads take from
// the front. This is the plain form: its reference counting does nothing,
// for streams that live in their creator's scope.
#include <string>
#include <utility>

#include "files/stream/IStrm.h"

namespace bh {

class MemoryStream : public IStrm {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::string contents) : buffer_(std::move(contents)) {}
  virtual ~MemoryStream() = default;

  void* Cast(InterfaceId id) override;
  void AddRef() override {}
  void Release() override {}

  void Write(std::string_view data) override { buffer_.append(data); }
  void Flush() override {}
  uint64_t GetReadableBytes() override { return buffer_.size() - readPos_; }
  // Whole buffer when maxBytes is its length, or more with partialOk; more
  // without partialOk throws EndException and leaves the buffer alone.
  std::string Read(uint64_t maxBytes, bool partialOk) override;
  std::string ReadAll() override;

  // The bytes not read yet.
  const std::string& Buffer();

 private:
  // Reads advance a position; the read bytes leave the buffer in bulk, so
  // that many small reads stay linear in the buffer's size.
  void Advance(size_t count);

  std::string buffer_;
  size_t readPos_ = 0;
};

}  // namespace bh
