#pragma once
// The byte-stream interface under all serialised data: open files, memory
// buffers and the filters that stack on them (compression, verified blocks,
// scrambling).
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Exception.h"
#include "core/object/IObj.h"

namespace bh {

struct IStrm : IObj {
  static constexpr InterfaceId kId = 0x0d577cf4u;  // HashName("IStrm")

  // The stream failures. Exception itself is never thrown; catching it
  // catches the three below.
  class Exception : public ::bh::Exception {
   public:
    using ::bh::Exception::Exception;
  };
  // A Read without partialOk found fewer bytes than asked for.
  class EndException : public Exception {
   public:
    EndException() : Exception("unexpected end of stream") {}
  };
  // A value reader met the end marker of a map or list.
  class EndOfSequenceException : public Exception {
   public:
    EndOfSequenceException() : Exception("end of sequence") {}
  };
  // A value alternative or type code without a stream encoding.
  class UnstreamableTypeException : public Exception {
   public:
    UnstreamableTypeException() : Exception("type cannot be streamed") {}
  };

  static constexpr uint64_t kReadAllBytes = 4294967295u;

  // Appends data to the stream.
  virtual void Write(std::string_view data) = 0;
  // Pushes buffered data down: to the stream underneath, or to the disk.
  virtual void Flush() = 0;
  // How many bytes a reader can still expect (each stream states its rule).
  virtual uint64_t GetReadableBytes() = 0;
  // The next maxBytes bytes, consumed. With partialOk fewer (down to none)
  // when the stream has no more; without it exactly maxBytes or
  // EndException.
  virtual std::string Read(uint64_t maxBytes, bool partialOk) = 0;
  // Everything that is left.
  virtual std::string ReadAll() { return Read(kReadAllBytes, true); }

 protected:
  ~IStrm() = default;
};
static_assert(IStrm::kId == HashName("IStrm"));

// An unsigned 64-bit little-endian number: Read(8, false).
uint64_t ReadStrmUInt64(IStrm& stream);
// A length as ReadStrmUInt64, then that many bytes, read one by one so that
// a forged length cannot make the reader allocate more than arrives.
std::string ReadStrmString(IStrm& stream);

}  // namespace bh
