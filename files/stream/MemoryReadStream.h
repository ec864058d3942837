#pragma once
// A read-only IStrm over bytes that someone else owns (the program's
// embedded data, for one); they must outlive the stream. Writes and
// flushes do nothing. Plain form: its reference counting does nothing.
#include <cstdint>
#include <string>
#include <string_view>

#include "files/stream/IStrm.h"

namespace bh {

class MemoryReadStream : public IStrm {
 public:
  explicit MemoryReadStream(std::string_view bytes) : bytes_(bytes) {}
  virtual ~MemoryReadStream() = default;

  void* Cast(InterfaceId id) override;
  void AddRef() override {}
  void Release() override {}

  void Write(std::string_view) override {}
  void Flush() override {}
  uint64_t GetReadableBytes() override { return bytes_.size() - position_; }
  // Fewer bytes than asked for only with partialOk; otherwise EndException,
  // and the position stays.
  std::string Read(uint64_t maxBytes, bool partialOk) override;

 private:
  std::string_view bytes_;
  uint64_t position_ = 0;
};

}  // namespace bh
